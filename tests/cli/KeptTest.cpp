// quillmere-dict history and favourites, on the files a window keeps beside
// the dictionary.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/kept/Favourites.h"
#include "core/kept/History.h"
#include "tests/cli/Run.h"

namespace quillmere::testing {
using namespace quillmere::kept;
namespace {

const std::string kDictionary =
    "জল [ jol ]  water\r\n"
    "কলম [ kolom ]  pen\r\n";

// The dictionary in `dir`, the history holding `words` looked up one a minute
// from 2025-01-31T10:00:00Z on, and the favourites `marked` in that order.
void Keep(const TempDir& dir, const std::vector<std::string>& words, const std::vector<std::string>& marked = {}) {
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  HistoryFile history(dir.path() / kHistoryFileName);
  Seconds time = 1738317600;
  for (const std::string& word : words) history.Record({time += 60, word});
  FavouritesFile favourites(dir.path() / kFavouritesFileName);
  for (const std::string& line : marked) favourites.Add(line, time += 60);
}

class KeptTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TZ", "UTC", 1); }
  void TearDown() override { ::unsetenv("TZ"); }
};

TEST_F(KeptTest, HistoryListsTheLastWordsFirstWithTheirCount) {
  TempDir dir;
  Keep(dir, {"জল", "কলম", "জল", "গেছে"});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"history"}, "2025-01-31 10:04\t1\tগেছে\n2025-01-31 10:03\t2\tজল\n2025-01-31 10:02\t1\tকলম\n"},
      {{"history", "-n", "2"}, "2025-01-31 10:04\t1\tগেছে\n2025-01-31 10:03\t2\tজল\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    const Outcome o = RunDict(dir, c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  const Outcome clear = RunDict(dir, {"history", "--clear"});
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(ReadFile(dir.File(kHistoryFileName)), "");
  const Outcome empty = RunDict(dir, {"history"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
}

TEST_F(KeptTest, FavouritesAreListedWithThoseGoneFromTheDictionaryMarked) {
  TempDir dir;
  Keep(dir, {}, {"জল [ jol ]  water", "গেছে [ gechhe ]  gone", "কলম [ kolom ]  pen"});
  const Outcome o = RunDict(dir, {"favourites"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "2025-01-31 10:03\tকলম\n"
            "2025-01-31 10:02\tগেছে\tnot in the dictionary\n"
            "2025-01-31 10:01\tজল\n");
  TempDir none;
  WriteFile(none.File("0-Data.txt"), kDictionary);
  EXPECT_EQ(RunDict(none, {"favourites"}).status, 1);
}

TEST_F(KeptTest, ExportsTheEntriesForAnkiOrAsADictionary) {
  TempDir dir;
  Keep(dir, {"জল", "গেছে", "কলম"}, {"গেছে [ gechhe ]  gone <for good>", "জল [ jol ]  water"});
  struct Case {
    std::vector<std::string> args;
    std::string report, written;
  } cases[] = {
      {{"favourites", "--export", "anki", "f.tsv"},
       "2 entries written to f.tsv\n",
       "#separator:tab\r\n#html:true\r\n#columns:Front\tBack\r\n"
       "জল [ jol ]\twater\r\n"
       "গেছে [ gechhe ]\tgone &lt;for good&gt;\r\n"},
      {{"favourites", "--export", "data", "f.txt"},
       "2 entries written to f.txt\n",
       "গেছে [ gechhe ]  gone <for good>\r\nজল [ jol ]  water\r\n"},
      {{"history", "--export", "data", "h.txt"},
       "2 entries written to h.txt; 1 word is no longer in the dictionary\n",
       "কলম [ kolom ]  pen\r\nজল [ jol ]  water\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = RunDict(dir, c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.report);
    EXPECT_EQ(ReadFile(dir.File(c.args.back())), c.written);
  }
  const Outcome bad = RunDict(dir, {"favourites", "--export", "csv", "x"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "quillmere-dict: --export: the format is anki or data, not csv\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

// No export writes over the dictionary, its history or its favourites, by any
// name, even with --force; another file only with --force, and then whole.
TEST_F(KeptTest, AnExportNeverWritesOverTheDictionaryOrItsKeptWords) {
  TempDir dir;
  Keep(dir, {"জল"}, {"জল [ jol ]  water"});
  std::string big;
  for (int i = 0; i < 50000; ++i) big += "শব্দ" + std::to_string(i) + " [ s ]  a word\r\n";
  WriteFile(dir.File("0-Data.txt"), big);
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink("../0-Data.txt", dir.File("sub/link.txt"));
  const std::string history = ReadFile(dir.File(kHistoryFileName)),
                    favourites = ReadFile(dir.File(kFavouritesFileName));
  const std::vector<std::vector<std::string>> refused{
      {"history", "--export", "data", "0-Data.txt"},
      {"history", "--export", "data", "0-Data.txt", "--force"},
      {"favourites", "--export", "anki", "quillmere-favourites.txt", "--force"},
      {"history", "--export", "anki", "quillmere-history.txt"},
      {"favourites", "--export", "data", "sub/link.txt", "--force"},
      {"favourites", "--export", "data", "./sub/../0-Data.txt"},
  };
  for (const std::vector<std::string>& args : refused) {
    SCOPED_TRACE(args[3]);
    const Outcome o = RunDict(dir, args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "quillmere-dict: \"" + args[3] +
                         "\" is the dictionary, its history or its favourites: an export never writes over them\n");
  }
  // The dictionary exported by name into its own folder is refused too.
  TempDir named;
  WriteFile(named.File("0-Data.txt"), "a [ b ]  c\r\n");
  const std::string stem = named.path().filename().string();
  ASSERT_EQ(::link(named.File("0-Data.txt").c_str(), named.File(stem + ".tsv").c_str()), 0);
  const Outcome tab = RunDict(named, {"export", "--format", "tab", "--force", named.path().string()});
  EXPECT_EQ(tab.status, 2) << tab.out;
  EXPECT_TRUE(
      tab.err.ends_with(" is the dictionary, its history or its favourites: an export never writes over them\n"))
      << tab.err;
  EXPECT_EQ(ReadFile(named.File("0-Data.txt")), "a [ b ]  c\r\n");

  EXPECT_TRUE(ReadFile(dir.File("0-Data.txt")) == big);
  EXPECT_EQ(ReadFile(dir.File(kHistoryFileName)), history);
  EXPECT_EQ(ReadFile(dir.File(kFavouritesFileName)), favourites);

  WriteFile(dir.File("other.txt"), "mine\n");
  const Outcome kept = RunDict(dir, {"favourites", "--export", "data", "other.txt"});
  EXPECT_EQ(kept.status, 2);
  EXPECT_EQ(kept.err, "quillmere-dict: \"other.txt\" exists; give --force to replace it\n");
  EXPECT_EQ(ReadFile(dir.File("other.txt")), "mine\n");
  const Outcome replaced = RunDict(dir, {"favourites", "--export", "data", "other.txt", "--force"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(dir.File("other.txt")), "জল [ jol ]  water\r\n");
  EXPECT_EQ(RunDict(dir, {"export", "--format", "tab", "out"}).status, 0);
  EXPECT_EQ(RunDict(dir, {"export", "--format", "tab", "out"}).status, 2);
  EXPECT_EQ(RunDict(dir, {"export", "--format", "tab", "out", "--force"}).status, 0);
}

// A TAB-separated export opened in a spreadsheet holds no formula, and reads
// back as the lines it was made of.
TEST_F(KeptTest, ATabExportHoldsNoFormulaAndReadsBack) {
  TempDir dir;
  const std::string lines =
      "'-quoted [ p ]  d\r\n"
      "+plus [ +p ]  @SUM(1)\r\n"
      "-suffix [ s ]  -ness\r\n"
      "=cmd|' /C calc'!A0 [ f ]  =1+1\r\n";
  WriteFile(dir.File("0-Data.txt"), lines);
  ASSERT_EQ(RunDict(dir, {"export", "--format", "tab", "out"}).status, 0);
  const std::string tsv = ReadFile(dir.File("out/out.tsv"));
  EXPECT_EQ(tsv,
            "''-quoted\tp\td\n"
            "'+plus\t'+p\t'@SUM(1)\n"
            "'-suffix\ts\t'-ness\n"
            "'=cmd|' /C calc'!A0\tf\t'=1+1\n");
  TempDir back;
  WriteFile(back.File("0-Data.txt"), "");
  ASSERT_EQ(RunDict(back, {"import", dir.File("out/out.tsv")}).status, 0);
  EXPECT_EQ(ReadFile(back.File("0-Data.txt")), lines);
}

TEST_F(KeptTest, ALinkAtTheHistorysNameIsRefusedAndLeftAlone) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  WriteFile(dir.File("elsewhere"), "keep\n");
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File(kHistoryFileName));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"history"}, {"history", "--clear"}}) {
    const Outcome o = RunDict(dir, args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err,
              "quillmere-dict: Unable to open file \"quillmere-history.txt\": it is a link, a folder or another "
              "user's file, and was left as it is\n");
  }
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "keep\n");
}

}  // namespace
}  // namespace quillmere::testing
