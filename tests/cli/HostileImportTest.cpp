// Broken and hostile dictionaries: each is refused with one clear line, and
// the data file is left exactly as it was.
#include <sys/stat.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A valid StarDict group of two entries, as separate texts to break.
struct StarDict {
  std::string version = "2.4.2", wordcount = "2", types = "tm", idxfilesize;
  std::string idx, dict, syn;
  StarDict() {
    dict = std::string("a\0first", 7) + std::string("b\0second", 8);
    idx = std::string("alpha\0", 6) + BigEndian32(0) + BigEndian32(7) + std::string("beta\0", 5) + BigEndian32(7) +
          BigEndian32(8);
    idxfilesize = std::to_string(idx.size());
  }
  std::string Ifo() const {
    return "StarDict's dict ifo file\nversion=" + version + "\nbookname=test\nwordcount=" + wordcount +
           "\nidxfilesize=" + idxfilesize + "\nsametypesequence=" + types + "\n" +
           (syn.empty() ? "" : "synwordcount=1\n");
  }
  void WriteTo(const TempDir& dir) const {
    WriteFile(dir.File("d.ifo"), Ifo());
    WriteFile(dir.File("d.idx"), idx);
    WriteFile(dir.File("d.dict"), dict);
    if (!syn.empty()) WriteFile(dir.File("d.syn"), syn);
  }
};

const std::string kData = "জল [ jol ]  water\r\n";

#if defined(__SANITIZE_ADDRESS__)
const std::string kDataLimit;  // the sanitizer's shadow memory needs more than any limit
#else
const std::string kDataLimit = "ulimit -d 32768; ";  // 32 MiB
#endif

std::string DictCommand(const std::vector<std::string>& args) {
  std::string command = ShellQuote(QUILLMERE_DICT);
  for (const auto& a : args) command.append(" ").append(ShellQuote(a));
  return command;
}

struct Case {
  const char* name;
  std::function<void(const TempDir&)> make;
  std::vector<std::string> files;  // what is imported
  const char* message;             // the error line, less "quillmere-dict: "
};

std::vector<Case> Cases() {
  auto stardict = [](std::function<void(StarDict&)> edit) {
    return [edit](const TempDir& dir) {
      StarDict d;
      edit(d);
      d.WriteTo(dir);
    };
  };
  return {
      {"IdxCutShort",
       stardict([](StarDict& d) { d.idx.resize(d.idx.size() - 3); }),
       {"d.ifo"},
       "d.idx: truncated or of the wrong size: 24 bytes, but d.ifo says idxfilesize=27\n"},
      {"IdxCutShortAndIfoAgreeing",
       stardict([](StarDict& d) {
         d.idx.resize(d.idx.size() - 3);
         d.idxfilesize = "24";
       }),
       {"d.ifo"},
       "d.idx: truncated: entry 2 is cut short\n"},
      {"WordcountDisagrees",
       stardict([](StarDict& d) { d.wordcount = "3"; }),
       {"d.ifo"},
       "d.ifo: wordcount=3, but d.idx holds 2 entries\n"},
      {"OffsetPastDictEnd",
       stardict([](StarDict& d) { d.dict.resize(10); }),
       {"d.idx"},
       "d.idx: the article of \"beta\" (offset 7, size 8) is past the end of d.dict (10 bytes)\n"},
      {"CorruptDz",
       [](const TempDir& dir) {
         StarDict d;
         d.WriteTo(dir);
         std::string dz = Gzip(d.dict + std::string(5000, 'x'));
         for (std::size_t i = 12; i < dz.size() - 10; i += 3) dz[i] = static_cast<char>(dz[i] ^ 0x5A);
         std::filesystem::remove(dir.File("d.dict"));
         WriteFile(dir.File("d.dict.dz"), dz);
       },
       {"d.ifo"},
       nullptr},
      {"DzCutShort",
       [](const TempDir& dir) {
         StarDict d;
         d.WriteTo(dir);
         const std::string dz = Gzip(d.dict);
         std::filesystem::remove(dir.File("d.dict"));
         WriteFile(dir.File("d.dict.dz"), dz.substr(0, dz.size() / 2));
       },
       {"d.ifo"},
       "d.dict.dz: corrupt compressed data (unexpected end of data)\n"},
      {"MissingDict",
       [](const TempDir& dir) { StarDict().WriteTo(dir), std::filesystem::remove(dir.File("d.dict")); },
       {"d.ifo"},
       "d.ifo: missing companion file d.dict or d.dict.dz\n"},
      {"MissingIdx",
       [](const TempDir& dir) { StarDict().WriteTo(dir), std::filesystem::remove(dir.File("d.idx")); },
       {"d.dict"},
       "d.ifo: missing companion file d.idx or d.idx.gz\n"},
      {"MissingIfo",
       [](const TempDir& dir) { StarDict().WriteTo(dir), std::filesystem::remove(dir.File("d.ifo")); },
       {"d.idx"},
       "d.idx: missing companion file d.ifo (StarDict) or d.index (dictd)\n"},
      {"UnknownVersion",
       stardict([](StarDict& d) { d.version = "9.9"; }),
       {"d.ifo"},
       "d.ifo: unsupported version 9.9\n"},
      {"MalformedArticle",
       stardict([](StarDict& d) { d.types = "tmt"; }),
       {"d.ifo"},
       "d.dict: the article of \"alpha\" is malformed\n"},
      {"SynonymPastTheEntries",
       stardict([](StarDict& d) { d.syn = std::string("syn\0", 4) + BigEndian32(2); }),
       {"d.ifo"},
       "d.syn: synonym \"syn\" points to entry 2, past the 2 entries\n"},
      {"NotAnIfo",
       [](const TempDir& dir) { WriteFile(dir.File("x.ifo"), "version=2.4.2\n"); },
       {"x.ifo"},
       "x.ifo: not a StarDict .ifo file (its first line is not \"StarDict's dict ifo file\")\n"},
      {"DictdIndexLineBroken",
       [](const TempDir& dir) {
         WriteFile(dir.File("f.index"), "word\tA\tB\nbroken\tA\t=\n");
         WriteFile(dir.File("f.dict"), "xy");
       },
       {"f.index"},
       "f.index:2: not a dictd index line\n"},
      {"DictdArticlePastTheEnd",
       [](const TempDir& dir) {
         WriteFile(dir.File("f.index"), "word\tA\tC\n");
         WriteFile(dir.File("f.dict"), "x");
       },
       {"f.index"},
       "f.index:1: the article of \"word\" is past the end of f.dict (1 bytes)\n"},
      {"BinaryFile",
       [](const TempDir& dir) {
         std::string blob;
         for (int i = 0; i < 4096; ++i) blob += static_cast<char>((i * 7919) & 0xFF);
         WriteFile(dir.File("blob.bin"), blob);
       },
       {"blob.bin"},
       "blob.bin: not a dictionary (binary data or text that is not UTF-8)\n"},
      {"Latin1Text",
       [](const TempDir& dir) { WriteFile(dir.File("l.txt"), "caf\xE9\tcoffee\n"); },
       {"l.txt"},
       "l.txt: not a dictionary (binary data or text that is not UTF-8)\n"},
      {"TextWithoutTabs",
       [](const TempDir& dir) { WriteFile(dir.File("p.txt"), "just prose\n"); },
       {"p.txt"},
       "p.txt: not a dictionary this program reads (no TAB-separated lines)\n"},
      {"EmptyFile",
       [](const TempDir& dir) { WriteFile(dir.File("empty.txt"), ""); },
       {"empty.txt"},
       "empty.txt: empty file\n"},
      {"NoSuchFile", [](const TempDir&) {}, {"nothing.ifo"}, "nothing.ifo: no such file\n"},
      {"FolderWithoutDictionaries",
       [](const TempDir& dir) { std::filesystem::create_directory(dir.File("sub")); },
       {"sub"},
       "sub: a folder with no StarDict .ifo or dictd .index file\n"},
      // What is no regular file is refused before it is read: a FIFO would
      // hang the program, a device could be read until memory runs out.
      {"Fifo",
       [](const TempDir& dir) { ::mkfifo(dir.File("pipe.tsv").c_str(), 0644); },
       {"pipe.tsv"},
       "pipe.tsv: not a regular file (a FIFO)\n"},
      {"LinkToDevZero",
       [](const TempDir& dir) { std::filesystem::create_symlink("/dev/zero", dir.File("zero.tsv")); },
       {"zero.tsv"},
       "zero.tsv: not a regular file (a device)\n"},
      {"FifoAsCompanion",
       [](const TempDir& dir) {
         StarDict().WriteTo(dir);
         std::filesystem::remove(dir.File("d.idx"));
         ::mkfifo(dir.File("d.idx").c_str(), 0644);
       },
       {"d.ifo"},
       "d.idx: not a regular file (a FIFO)\n"},
      {"DevZeroAsCompanion",
       [](const TempDir& dir) {
         StarDict().WriteTo(dir);
         std::filesystem::remove(dir.File("d.dict"));
         std::filesystem::create_symlink("/dev/zero", dir.File("d.dict"));
       },
       {"d.ifo"},
       "d.dict: leads outside the dictionary's folder (to /dev/zero); not read\n"},
      // Small inputs that would take huge memory: they are refused before it is taken.
      {"IdxThatInflatesPastIdxfilesize",
       [](const TempDir& dir) {
         StarDict d;
         d.WriteTo(dir);
         std::filesystem::remove(dir.File("d.idx"));
         WriteFile(dir.File("d.idx.gz"), Gzip(d.idx + std::string(std::size_t{64} << 20, '\0')));
       },
       {"d.ifo"},
       "d.idx.gz: more than the idxfilesize=27 bytes d.ifo gives, once decompressed\n"},
      {"OneArticleForThousandsOfEntries",
       [](const TempDir& dir) {
         StarDict d;
         d.types = "m";
         d.dict = std::string(std::size_t{1} << 20, 'a');
         d.idx.clear();
         for (int i = 0; i < 4000; ++i)
           d.idx.append("w")
               .append(std::to_string(i))
               .append(1, '\0')
               .append(BigEndian32(0))
               .append(BigEndian32(1 << 20));
         d.wordcount = "4000";
         d.idxfilesize = std::to_string(d.idx.size());
         d.WriteTo(dir);
       },
       {"d.ifo"},
       "d.ifo: the import would take more than 256 MiB (16 times the size of the files read, at least 256 MiB); "
       "give --max-size to allow more\n"},
      // A headword that would drive the terminal is shown escaped.
      {"EscapeSequenceInAHeadword",
       [](const TempDir& dir) {
         StarDict d;
         d.idx = std::string("\x1b]0;owned\x07\0", 11) + BigEndian32(100) + BigEndian32(8);
         d.wordcount = "1";
         d.idxfilesize = std::to_string(d.idx.size());
         d.WriteTo(dir);
       },
       {"d.ifo"},
       "d.idx: the article of \"\\x1b]0;owned\\x07\" (offset 100, size 8) is past the end of d.dict (15 bytes)\n"},
      // A good list first: nothing of it may be committed either.
      {"GoodThenBad",
       [](const TempDir& dir) {
         WriteFile(dir.File("good.tsv"), "নদী\tnodi\triver\n");
         WriteFile(dir.File("empty.txt"), "");
       },
       {"good.tsv", "empty.txt"},
       "empty.txt: empty file\n"},
  };
}

TEST(HostileImport, RefusedWithOneLineAndNothingChanged) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("0-Data.txt"), kData);
    c.make(dir);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    // Never more than a little memory, whatever the input claims.
    const Outcome o = RunShell(dir, kDataLimit + DictCommand(args), 30);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    if (c.message) {
      EXPECT_EQ(o.err, "quillmere-dict: " + std::string(c.message));
    } else {
      EXPECT_TRUE(o.err.starts_with("quillmere-dict: d.dict.dz: corrupt compressed data (")) << o.err;
      EXPECT_EQ(CountLines(o.err), 1u);
    }
    EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kData);
    // No temporary file is left beside it.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".0-Data")) << e.path();
  }
}

// The same dictionary, good, through each file of the group and compressed.
TEST(HostileImport, TheValidDictionaryOfTheseCasesImports) {
  for (const char* through : {"d.ifo", "d.idx", "d.dict.dz", "."}) {
    SCOPED_TRACE(through);
    TempDir dir;
    StarDict d;
    d.syn = std::string("alias\0", 6) + BigEndian32(1);
    d.WriteTo(dir);
    std::filesystem::remove(dir.File("d.dict"));
    WriteFile(dir.File("d.dict.dz"), Gzip(d.dict));
    const Outcome o = RunDict(dir, {"-f", "0-Data.txt", "import", through});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "3 added, 0 already present, 0 skipped\n");
    EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), "alias [ b ]  second\r\nalpha [ a ]  first\r\nbeta [ b ]  second\r\n");
  }
}

// A downloaded dictionary whose companion is a link to a private file of the
// user: refused whichever of its files or its folder is named, and the
// private bytes never reach the data file. A link within the folder is fine.
TEST(HostileImport, CompanionsLinkedOutsideTheFolderAreNotRead) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("secret"));
  std::filesystem::create_directory(dir.File("dl"));
  WriteFile(dir.File("secret/id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  StarDict d;
  WriteFile(dir.File("dl/d.ifo"), d.Ifo());
  WriteFile(dir.File("dl/d.idx"), d.idx);
  std::filesystem::create_symlink("../secret/id_ed25519", dir.File("dl/d.dict"));
  WriteFile(dir.File("0-Data.txt"), kData);
  const std::string real = std::filesystem::canonical(dir.File("secret/id_ed25519")).string();
  for (const char* named : {"dl/d.ifo", "dl/d.idx", "dl/d.dict", "dl"}) {
    SCOPED_TRACE(named);
    const Outcome o = RunDict(dir, {"-f", "0-Data.txt", "import", named}, 30);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "quillmere-dict: dl/d.dict: leads outside the dictionary's folder (to " + real + "); not read\n");
    EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kData);
  }
  std::filesystem::remove(dir.File("dl/d.dict"));
  WriteFile(dir.File("dl/words.dict"), d.dict);
  std::filesystem::create_symlink("words.dict", dir.File("dl/d.dict"));
  const Outcome inside = RunDict(dir, {"-f", "0-Data.txt", "import", "dl"}, 30);
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(inside.out, "2 added, 0 already present, 0 skipped\n");
}

// Markup that once took time growing with the square of its length: 4 MiB of
// '&' without a ';' imports at once (a hang is killed after a minute).
TEST(HostileImport, MarkupIsReadInLinearTime) {
  TempDir dir;
  StarDict d;
  d.types = "h";
  d.dict = std::string(std::size_t{4} << 20, '&');
  d.idx = std::string("amp\0", 4) + BigEndian32(0) + BigEndian32(static_cast<std::uint32_t>(d.dict.size()));
  d.wordcount = "1";
  d.idxfilesize = std::to_string(d.idx.size());
  d.WriteTo(dir);
  const Outcome o = RunDict(dir, {"-f", "0-Data.txt", "import", "d.ifo"}, 60);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 added, 0 already present, 0 skipped\n");
  EXPECT_TRUE(ReadFile(dir.File("0-Data.txt")) == "amp [  ]  " + d.dict + "\r\n");
}

}  // namespace
}  // namespace quillmere::testing
