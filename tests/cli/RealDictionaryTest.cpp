// Real dictionaries from Debian's archive, which nobody here wrote: a dictd
// one in an Indic script (dict-freedict-eng-hin) and a StarDict one
// (stardict-czech). Imported, looked up, exported, read back by sdcv, and
// imported again.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "core/WordList.h"
#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

const std::string kDictd = "/usr/share/dictd/freedict-eng-hin.index";
const std::string kStarDict = "/usr/share/stardict/dic/czech-cizi.ifo";

// The numbers in "N added, N already present, N skipped".
std::vector<std::size_t> Counts(const std::string& report) {
  std::vector<std::size_t> n;
  std::string digits;
  for (char c : report.substr(0, report.find("skipped") + 7)) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ',' && !digits.empty()) {
      n.push_back(std::stoul(digits));
      digits.clear();
    }
  }
  return n;
}

// Words in the source's own index that are not about the database.
std::size_t DictdWords(const std::string& index) {
  std::size_t n = 0;
  std::string text = ReadFile(index);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find('\n', i), text.size());
    const std::string line = text.substr(i, end - i);
    if (!line.empty() && !line.starts_with("00database") && !line.starts_with("00-database-")) ++n;
    i = end + 1;
  }
  return n;
}

std::size_t IfoNumber(const std::string& ifo, const std::string& key) {
  const std::string text = ReadFile(ifo);
  const std::size_t at = text.find("\n" + key + "=");
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + key.size() + 2));
}

class RealDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : {kDictd, kStarDict})
      if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " missing: run scripts/deps.sh test";
  }
  TempDir dir;
};

TEST_F(RealDictionary, DictdImportCountsMatchItsIndexAndLookupFindsDefinitions) {
  const Outcome o = RunDict(dir, {"-f", "0-Data.txt", "import", kDictd});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto n = Counts(o.out);
  ASSERT_EQ(n.size(), 3u) << o.out;
  EXPECT_EQ(n[0] + n[1] + n[2], DictdWords(kDictd)) << o.out;
  EXPECT_EQ(CountLines(ReadFile(dir.File("0-Data.txt"))), n[0]);

  const Outcome demure = RunDict(dir, {"lookup", "demure"});
  EXPECT_EQ(demure.status, 0);
  EXPECT_EQ(demure.out,
            "demure [ dɪmjˈʊə ]  <Adj> 1. शान्त \"Sita was a very demure young Lady\"\n"
            "demure [ dɪmjˈʊə ]  <N> 1. ऐतराज़ \"His demur expressed his dissatisfaction.\"\n");
  const Outcome feather = RunDict(dir, {"lookup", "A feather in one's cap"});
  EXPECT_NE(feather.out.find("[ ɐ fˈɛðəɹ ɪn wˈɒn ˈɛs kˈap ]  <IDM> 1. कठिन~कार्य~को~करना"), std::string::npos)
      << feather.out;
  const Outcome hindi = RunDict(dir, {"search", "--count", "शान्त"});
  EXPECT_EQ(hindi.status, 0);
  EXPECT_GT(std::stoul(hindi.out), 1u);
}

TEST_F(RealDictionary, StarDictImportCountsMatchItsIfoAndLookupFindsDefinitions) {
  const Outcome o = RunDict(dir, {"-f", "0-Data.txt", "import", kStarDict});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto n = Counts(o.out);
  ASSERT_EQ(n.size(), 3u) << o.out;
  EXPECT_EQ(n[0] + n[1] + n[2], IfoNumber(kStarDict, "wordcount") + IfoNumber(kStarDict, "synwordcount"));
  EXPECT_EQ(CountLines(ReadFile(dir.File("0-Data.txt"))), n[0]);

  // The article's markup is gone, its line breaks are spaces.
  const Outcome o1 = RunDict(dir, {"lookup", "a capella"});
  EXPECT_EQ(o1.out, "a capella [  ]  [a kapela] vokální skladba bez instrumentálního doprovodu\n");
  const Outcome o2 = RunDict(dir, {"lookup", "absces"});
  EXPECT_EQ(o2.out, "absces [  ]  hlíza, dutina vyplněná hnisem,hnisavé zkapalnění tkáně\n");
  EXPECT_EQ(RunDict(dir, {"search", "--count", "<b>"}).out, "0\n");
}

// Both dictionaries in one file, exported: sdcv finds headwords spread over
// the whole export (the .idx order is what its binary search needs), and an
// import of the export into an empty file gives back the same bytes.
TEST_F(RealDictionary, ExportIsReadBySdcvAndImportsBackToTheSameLines) {
  ASSERT_EQ(RunDict(dir, {"-f", "0-Data.txt", "import", kDictd, kStarDict}).status, 0);
  const std::string original = ReadFile(dir.File("0-Data.txt"));
  // Faithful to the sources: a few lines are not in NFC, and nothing else is wrong.
  const Outcome check = RunDict(dir, {"check"});
  for (std::size_t at = 0; at < check.out.size(); at = check.out.find('\n', at) + 1)
    EXPECT_NE(check.out.substr(at, check.out.find('\n', at) - at).find("not in Unicode's composed form"),
              std::string::npos)
        << check.out;

  for (const char* format : {"stardict", "tab"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("export-") + format;
    const Outcome e = RunDict(dir, {"export", "--format", format, "--bookname", "Quillmere test", out});
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string source = out + "/" + out + (std::string(format) == "tab" ? ".tsv" : ".ifo");
    const Outcome i = RunDict(dir, {"--file", out + ".txt", "import", source});
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_TRUE(ReadFile(dir.File(out + ".txt")) == original) << "the lines differ";
  }

  if (!std::filesystem::exists("/usr/bin/sdcv")) GTEST_SKIP() << "sdcv missing: run scripts/deps.sh test";
  EntryList lines = EntryList::FromText(original);
  std::vector<std::string> sample;
  // sdcv would read a word beginning with '-' ("-arian") as an option.
  for (std::size_t i = 0; i < lines.size(); i += lines.size() / 150)
    if (!HeadwordOf(lines[i]).starts_with('-')) sample.emplace_back(HeadwordOf(lines[i]));
  sample.emplace_back(HeadwordOf(lines[lines.size() - 1]));
  sample.emplace_back("demure");
  std::string command = "sdcv -n -e --utf8-output -x -2 export-stardict";
  for (const auto& w : sample) command.append(" ").append(ShellQuote(w));
  const Outcome s = RunShell(dir, command);
  EXPECT_EQ(s.status, 0) << s.err;
  for (const auto& w : sample) EXPECT_NE(s.out.find("-->" + w + "\n"), std::string::npos) << w;
  EXPECT_EQ(s.out.find("Nothing similar"), std::string::npos) << s.out.substr(0, 2000);
  EXPECT_NE(s.out.find("-->Quillmere test\n"), std::string::npos);
  EXPECT_NE(s.out.find("शान्त"), std::string::npos);
}

const std::string kVera = "/usr/share/dictd/vera.index";
const std::string kArabic = "/usr/share/dictd/freedict-ara-eng.index";

// dictd's index keys lost case, punctuation and marks; the headword printed
// on the article's first line is what the import keeps.
TEST(RealDictionaryHeadwords, DictdImportsKeepTheHeadwordsAsPrinted) {
  for (const auto& f : {kVera, kDictd, kArabic})
    if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " missing: run scripts/deps.sh test";
  TempDir dir;
  for (const auto& f : {kVera, kDictd, kArabic}) {
    const Outcome o = RunDict(dir, {"-f", std::filesystem::path(f).stem().string() + ".txt", "import", f});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  struct Case {
    const char* file;
    const char *printed, *key, *entry;
  } cases[] = {
      {"vera.txt", "ISM", "ism", "ISM [  ]  Industrial, Science, Medical [ = 2,4 GHz ] (WLAN)"},
      {"freedict-eng-hin.txt", "about-turn", "aboutturn", "about-turn [ ɐbˌaʊt tˈɜːn ]  <N> 1. पलटना"},
      {"freedict-eng-hin.txt", "a thorn in one's flesh/side", "a thorn in ones fleshside",
       "a thorn in one's flesh/side [ ɐ θˈɔːn ɪn wˈɒn ˈɛs flˈɛʃ sˈaɪd ]  <IDM> 1. कष्ट देने वाला"},
      {"freedict-ara-eng.txt", "السّمك الأبيض الأوربّيّ", "السمك الأبيض الأوربي",
       "السّمك الأبيض الأوربّيّ [ ʔasssmkˈa ʔalʔˈabjadˤ ʔalʔˈuːrbːiː ]  1. Vendis 2. Vendace"},
      {"freedict-ara-eng.txt", "العرّاف", "العراف", "العرّاف [ ʔalʕrrˈaːf ]  1. Foreteller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const Outcome o = RunDict(dir, {"-f", c.file, "lookup", c.printed});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.starts_with(c.entry)) << o.out;
    EXPECT_EQ(RunDict(dir, {"-f", c.file, "lookup", c.key}).status, 1);
  }
  // The shadda is kept wherever the article prints it.
  std::size_t shadda = 0;
  const EntryList arabic = EntryList::FromText(ReadFile(dir.File("freedict-ara-eng.txt")));
  for (std::size_t i = 0; i < arabic.size(); ++i) shadda += HeadwordOf(arabic[i]).find("\u0651") != std::string::npos;
  EXPECT_GT(shadda, 12000u);
}

// vera has several entries of one headword ("ISM"): the export gives them one
// article, which sdcv shows whole from the dictzip'd .dict.dz, and which
// imports back into the same entries.
TEST(RealDictionaryExport, SdcvShowsEveryEntryOfAHeadword) {
  if (!std::filesystem::exists(kVera) || !std::filesystem::exists("/usr/bin/sdcv"))
    GTEST_SKIP() << "dict-vera or sdcv missing: run scripts/deps.sh test";
  TempDir dir;
  ASSERT_EQ(RunDict(dir, {"-f", "0-Data.txt", "import", kVera}).status, 0);
  const Outcome e = RunDict(dir, {"export", "--format", "stardict", "vera"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find(" entries of one headword merged into "), std::string::npos) << e.out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("vera/vera.dict.dz")));
  const std::string ifo = ReadFile(dir.File("vera/vera.ifo"));
  EXPECT_NE(ifo.find("\nbookname=vera\n"), std::string::npos) << ifo;
  EXPECT_EQ(ifo.find("sametypesequence"), std::string::npos) << ifo;

  const Outcome s = RunShell(dir, "sdcv -n -e --utf8-output -2 vera ISM ZZK 1D2B");
  EXPECT_EQ(s.status, 0) << s.err;
  for (const char* text : {"Industrial, Science, Medical", "Intel Server Management", "InterSystems M (MUMPS",
                           "1 D-channel 2 B-channels", "ZentralZeichengabeKanal"})
    EXPECT_NE(s.out.find(text), std::string::npos) << text << "\n" << s.out;

  const Outcome back = RunDict(dir, {"--file", "back.txt", "import", "vera/vera.ifo"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(ReadFile(dir.File("back.txt")) == ReadFile(dir.File("0-Data.txt")));
}

}  // namespace
}  // namespace quillmere::testing
