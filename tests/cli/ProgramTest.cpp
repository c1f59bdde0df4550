// quillmere-dict's subcommands on small dictionaries, checked byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

// Every kind of line end, a last line without one, headwords that begin
// with another headword.
const std::string kSample =
    "জল [ jol ]  water\r\n"
    "জলবায়ু [ jolobayu ]  climate\r\n"
    "জল [ jol ]  a second sense, also Water\n"
    "কলম [ kolom ]  pen\r"
    "Apple [ apl ]  a fruit\r\n"
    "জলা [ jola ]  marsh";

// Each test builds its own Sample, so its dictionary lies in a fresh temporary folder and no test
// sees another's changes. The file is written in the constructor's body, after the member dir has
// been made.
struct Sample {
  TempDir dir;
  Sample(const std::string& text = kSample) { WriteFile(dir.File("0-Data.txt"), text); }
  // Reads the file from disk at each call, so comparing the result with the text given to the
  // constructor shows whether a command changed even one line end.
  std::string data() const { return ReadFile(dir.File("0-Data.txt")); }
};

TEST(Lookup, PrintsTheEntriesOfAHeadwordOrOfAPrefix) {
  Sample s;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"lookup", "জল"}, 0, "জল [ jol ]  water\nজল [ jol ]  a second sense, also Water\n"},
      {{"lookup", "কলম", "জলা"}, 0, "কলম [ kolom ]  pen\nজলা [ jola ]  marsh\n"},
      {{"lookup", "--prefix", "জল"},
       0,
       "জল [ jol ]  water\nজলবায়ু [ jolobayu ]  climate\nজল [ jol ]  a second sense, also Water\nজলা [ jola ]  marsh\n"},
      {{"lookup", "-p", "-n", "2", "জল"}, 0, "জল [ jol ]  water\nজলবায়ু [ jolobayu ]  climate\n"},
      {{"lookup", "-p", "Apple"}, 0, "Apple [ apl ]  a fruit\n"},
      {{"lookup", "apple"}, 1, ""},  // headwords match byte for byte
      {{"lookup", "জলব"}, 1, ""},    // a beginning is no headword
      {{"lookup", "জল ["}, 1, ""},
      {{"lookup", "-p", "জল [ jol ]"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = RunDict(s.dir, c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  EXPECT_EQ(s.data(), kSample);
}

// One word found is enough for status 0. The missing word is named on stderr, so stdout holds
// nothing but entries and can be piped on.
TEST(Lookup, NamesTheWordsItDidNotFind) {
  Sample s;
  const Outcome o = RunDict(s.dir, {"lookup", "কলম", "nothing"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "কলম [ kolom ]  pen\n");
  EXPECT_EQ(o.err, "quillmere-dict: no entry for \"nothing\"\n");
}

// A file large enough to be scanned in two halves: entries at the very
// start, on both sides of the middle and at the very end are all found, once
// and in order.
TEST(Lookup, FindsEveryEntryOfALargeFileOnceInOrder) {
  TempDir dir;
  std::string text;
  const std::string filler = "ফিলার [ filar ]  " + std::string(200, 'x') + "\r\n";
  // The number makes each entry distinct, so a lost, repeated or misplaced one shows in the
  // comparison with the expected text.
  auto target = [](int i) { return "খোঁজ [ khonj ]  number " + std::to_string(i); };
  text += target(0) + "\r\n";
  int n = 1;
  std::size_t fillers = 0;
  // The text grows to 40 MiB, about 183,000 filler lines of 229 bytes each.
  while (text.size() < (40u << 20)) {
    text += filler;
    // Counted here because a later lookup of the filler headword must give back exactly this many
    // lines.
    ++fillers;
    // Entries near the middle, with every kind of line end.
    if (text.size() > (20u << 20) - 3000 && n < 40) {
      // Entries 1 to 39 go in from 3000 bytes before the 20 MiB middle, one after each filler. At
      // roughly 260 bytes a pair they cover about 10,000 bytes and so lie on both sides of it. n %
      // 3 picks the line end: entry 1 gets "\n", entry 2 "\r" and entry 3 "\r\n".
      static const char* const kEnds[] = {"\r\n", "\n", "\r"};
      text += target(n) + kEnds[n % 3];
      ++n;
    }
  }
  // Entry 40 closes the file without a line end, and n becomes 41, the number of entries written
  // so far.
  text += target(n++);
  WriteFile(dir.File("0-Data.txt"), text);
  std::string expected;
  for (int i = 0; i < n; ++i) expected += target(i) + "\n";
  const Outcome o = RunDict(dir, {"lookup", "খোঁজ"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, expected);
  // The limit counts from the start of the file: entry 0 is the first line and entries 1 and 2 lie
  // just before the middle, so hits from the second half must not take their places.
  const Outcome limited = RunDict(dir, {"lookup", "-p", "-n", "3", "খোঁ"});
  EXPECT_EQ(limited.out, target(0) + "\n" + target(1) + "\n" + target(2) + "\n");

  // The exact lookup stored an index of the headwords; it follows changes
  // to the file, and a broken or unwritable one only costs time.
  const auto cache = dir.path() / ".cache" / "quillmere";
  ASSERT_TRUE(std::filesystem::exists(cache));
  std::vector<std::string> indexes;
  for (const auto& e : std::filesystem::directory_iterator(cache))
    if (e.path().extension() == ".idx") indexes.push_back(e.path().string());
  // Stops the test if there is no index, since front() below needs an element. It also shows that
  // the two lookups of one file left a single index.
  ASSERT_EQ(indexes.size(), 1u);
  const std::string stored = indexes.front();
  // The first "\r\n" ends entry 40, which had no line end; without it the new text would run on in
  // the same line. Entry 41 follows, and n is 42 afterwards, hence target(n - 1) in the expected
  // text.
  text += "\r\n" + target(n++) + "\r\n";
  WriteFile(dir.File("0-Data.txt"), text);
  expected += target(n - 1) + "\n";
  EXPECT_EQ(RunDict(dir, {"lookup", "খোঁজ"}).out, expected);
  EXPECT_EQ(CountLines(RunDict(dir, {"lookup", "ফিলার"}).out), fillers);
  // Cuts the stored index down to its first 1000 bytes; the lookup after it must still give every
  // entry.
  WriteFile(stored, ReadFile(stored).substr(0, 1000));
  EXPECT_EQ(RunDict(dir, {"lookup", "খোঁজ"}).out, expected);
  // /dev/null is not a folder, so nothing can be created below it, even by root, whom a folder's
  // permission bits would not stop.
  const Outcome unwritable =
      RunShell(dir, "XDG_CACHE_HOME=/dev/null/cache " + ShellQuote(QUILLMERE_DICT) + " lookup খোঁজ");
  EXPECT_EQ(unwritable.status, 0) << unwritable.err;
  EXPECT_EQ(unwritable.out, expected);
}

// A fragment may lie anywhere in the line, in the description as well as the headword. Without a
// space it matches in either case, so "WATER" finds both "water" and "Water". With --count the
// number alone is printed, and a count of 0 still prints "0" while the status is 1.
TEST(Search, FindsFragmentsWithTheWindowsRules) {
  Sample s;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"search", "WATER"}, 0, "জল [ jol ]  water\nজল [ jol ]  a second sense, also Water\n"},
      {{"search", "--count", "water"}, 0, "2\n"},
      {{"search", "জল"},
       0,
       "জল [ jol ]  water\nজলবায়ু [ jolobayu ]  climate\nজল [ jol ]  a second sense, also Water\nজলা [ jola ]  marsh\n"},
      {{"search", "A FRUIT"}, 1, ""},  // a space: matched exactly
      {{"search", "a fruit"}, 0, "Apple [ apl ]  a fruit\n"},
      {{"search", "-c", "zzz"}, 1, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = RunDict(s.dir, c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
}

TEST(Check, ReportsWhatAHandEditBrokeWithLineNumbers) {
  Sample s(
      "b [ x ]  y\r\n"
      "a [ x ]  y\r\n"
      "no bracket here\r\n"
      "[ x ]  empty headword\r\n"
      "\xFF [ x ]  bad\r\n"
      "\xFF [ x ]  bad\r\n");
  const Outcome o = RunDict(s.dir, {"check"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "0-Data.txt:2: out of order (sorts before line 1)\n"
            "0-Data.txt:3: no '[', so no headword\n"
            "0-Data.txt:4: empty headword ('[' at the start of the line)\n"
            "0-Data.txt:5: invalid UTF-8\n"
            "0-Data.txt:6: invalid UTF-8\n"
            "0-Data.txt:6: duplicate of line 5\n");
  EXPECT_EQ(o.err,
            "0-Data.txt: 6 lines, 6 problems: 1 without a headword, 1 empty headword, 2 invalid UTF-8, 1 duplicate, "
            "1 out of order\n");

  Sample clean("a [ x ]  y\r\nB [ x ]  y\r\nb [ x ]  y\r\n");
  const Outcome ok = RunDict(clean.dir, {"check"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "");
  EXPECT_EQ(ok.err, "0-Data.txt: 3 lines, 0 problems\n");

  // Pins the singular "1 problem" and that kinds with a count of 0 are left out of the summary.
  Sample one("a [ x ]  y\r\na [ x ]  y\r\n");
  EXPECT_EQ(RunDict(one.dir, {"check"}).err, "0-Data.txt: 2 lines, 1 problem: 1 duplicate\n");
}

// The cases cover no command, an unknown one, missing words, an unknown option, a limit of 0, a
// missing or unknown export format, and an option without its value.
TEST(Usage, BadUsageIsOneLineWithStatus2AndChangesNothing) {
  Sample s;
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate"},
      {"lookup"},
      {"lookup", "--bogus", "জল"},
      {"lookup", "-p", "-n", "0", "জল"},
      {"suggest"},
      {"suggest", "-n", "0", "জল"},
      {"search"},
      {"import"},
      {"export", "out"},
      {"export", "--format", "xml", "out"},
      {"--file"},
  };
  for (const auto& args : cases) {
    // The arguments are joined for the trace because the first case is empty, and front() or
    // back() on it would be undefined.
    std::string name;
    for (const auto& a : args) name += a + " ";
    SCOPED_TRACE(name);
    const Outcome o = RunDict(s.dir, args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(CountLines(o.err), 1u) << o.err;
    EXPECT_TRUE(o.err.starts_with("quillmere-dict: ")) << o.err;
  }
  // Some of the refused commands were imports and exports, so the dictionary must be as it was and
  // no folder "out" may have been made.
  EXPECT_EQ(s.data(), kSample);
  EXPECT_FALSE(std::filesystem::exists(s.dir.File("out")));
}

// Help is given even where required arguments are missing: "lookup" alone is bad usage with status
// 2, but "lookup --help" succeeds.
TEST(Usage, HelpAndVersion) {
  Sample s;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                {"lookup", "--help"},
                                                                {"suggest", "--help"},
                                                                {"import", "--help"},
                                                                {"export", "--help"},
                                                                {"check", "--help"}}) {
    SCOPED_TRACE(args.front());
    const Outcome o = RunDict(s.dir, args);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Usage:"), std::string::npos) << o.out;
  }
  const Outcome v = RunDict(s.dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  // Pins the name and leaves the version number open, so that a new version does not break the
  // test.
  EXPECT_TRUE(v.out.starts_with("quillmere-dict ")) << v.out;
}

// The folder is left empty on purpose. Without --file the message names both places that were
// tried; with it, just the file given. Import is not among the commands, since it creates a
// dictionary that does not exist.
TEST(Usage, AMissingDictionaryIsNamed) {
  TempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"lookup", "x"}, {"suggest", "x"}, {"search", "x"}, {"check"}, {"export", "--format", "tab", "out"}}) {
    SCOPED_TRACE(args.front());
    const Outcome o = RunDict(dir, args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "quillmere-dict: no dictionary \"" + dir.File(".local/share/quillmere/0-Data.txt") +
                         "\" nor 0-Data.txt in the current folder (give one with --file)\n");
  }
  const Outcome other = RunDict(dir, {"--file", "elsewhere.txt", "lookup", "x"});
  EXPECT_EQ(other.err, "quillmere-dict: no dictionary \"elsewhere.txt\" (give one with --file)\n");
}

// A data file that is no regular file is refused at once with one line:
// a FIFO would hang a plain open, a link to /dev/zero would be read until
// memory runs out. An import leaves it as it is.
TEST(Usage, ADataFileThatIsNoRegularFileIsRefusedAtOnce) {
  const std::vector<std::string> commands[] = {
      {"lookup", "x"}, {"lookup", "--prefix", "x"},          {"search", "x"},       {"suggest", "x"},
      {"check"},       {"export", "--format", "tab", "out"}, {"import", "list.tsv"}};
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
    TempDir dir;
    // A valid list, so that the import is refused because of the data file and not because of its
    // source.
    WriteFile(dir.File("list.tsv"), "নদী\tnodi\triver\n");
    if (fifo) {
      ASSERT_EQ(::mkfifo(dir.File("0-Data.txt").c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", dir.File("0-Data.txt"));
    }
    for (const auto& args : commands) {
      SCOPED_TRACE(args.front() + " " + args.back());
      const Outcome o = RunDict(dir, args, 30);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      // Import reports that it could not create the file, the other commands that they could not
      // open it.
      const char* what = args.front() == "import" ? "create" : "open";
      EXPECT_EQ(o.err, "quillmere-dict: Unable to " + std::string(what) + " file \"0-Data.txt\"\n");
    }
    // The FIFO must still be one and not have been replaced by a regular file. is_fifo follows the
    // link to a character device, so it gives false there.
    EXPECT_EQ(fifo, std::filesystem::is_fifo(dir.File("0-Data.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
  }
}

TEST(Import, TabSeparatedListsWithAndWithoutPronunciation) {
  TempDir dir;
  WriteFile(dir.File("list.tsv"),
            "\xEF\xBB\xBF"
            "নদী\tnodi\triver\r\n"
            "পাখি\tbird, with\ta tab\n"
            "\n"
            "বই\tboi\tbook\r"
            "no tab here\n"
            "a [b]\tp\td\n"
            "\tp\td\n"
            "পাখি\tbird, with\ta tab\n");
  // A dry run reads the list and succeeds but must not create the dictionary; the real import
  // below therefore starts from nothing.
  const Outcome dry = RunDict(dir, {"-f", "0-Data.txt", "import", "--dry-run", "list.tsv"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("0-Data.txt")));

  const Outcome o = RunDict(dir, {"-f", "0-Data.txt", "import", "list.tsv"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "3 added, 1 already present, 3 skipped: 1 with '[' in the headword, 1 with an empty headword, 1 line "
            "without a TAB\n");
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")),
            "নদী [ nodi ]  river\r\n"
            "পাখি [ bird, with ]  a tab\r\n"
            "বই [ boi ]  book\r\n");

  const std::string before = ReadFile(dir.File("0-Data.txt"));
  // A second import adds nothing: the 3 entries and the repeated line make 4 already present, and
  // the file keeps its bytes.
  const Outcome again = RunDict(dir, {"-f", "0-Data.txt", "import", "list.tsv"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.out.starts_with("0 added, 4 already present")) << again.out;
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), before);
}

// Lines as the window writes them, and lines only a hand edit makes.
const std::string kRoundTrip =
    "  leading spaces [ p ]  d\r\n"
    "apple [  ]  no pronunciation\r\n"
    "Apple [ apl ]  <b>not markup</b> &amp; kept\r\n"
    "ZEBRA [ z ]  a description\twith a tab\r\n"
    "_under [ u ]  sorts differently in StarDict\r\n"
    "কলম [ kolom ]  pen,  two spaces   and a trailing one \r\n"
    "জল [ jol ]  water\r\n"
    "জল [ jol ]  water, a second entry\r\n"
    "জলা [ jola ]  \r\n";

// The last part of the output path names both the folder and the files in it. In StarDict the two
// entries of জল share one article, so 9 entries become 8 articles, and the import must split that
// article again and restore the dictionary's own order.
TEST(ExportImport, EachFormatGivesBackTheSameLines) {
  for (const char* format : {"stardict", "tab"}) {
    SCOPED_TRACE(format);
    // A new folder for each format, so back.txt does not exist yet and all 9 lines count as added.
    Sample s(kRoundTrip);
    const Outcome e = RunDict(s.dir, {"export", "--format", format, "--name", "বাংলা", "out/mydict"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out,
              std::string("9 entries written to out/mydict/mydict.") +
                  (format == std::string("tab") ? "tsv\n" : "ifo; 2 entries of one headword merged into 1 article\n"));
    // format is a plain character pointer; one side must be a std::string, or == would compare
    // addresses instead of text.
    const std::string source = std::string(format) == "tab" ? "out/mydict/mydict.tsv" : "out/mydict/mydict.ifo";
    const Outcome i = RunDict(s.dir, {"--file", "back.txt", "import", source});
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(i.out, "9 added, 0 already present, 0 skipped\n");
    EXPECT_EQ(ReadFile(s.dir.File("back.txt")), kRoundTrip);
  }
}

// Each format leaves out a different line: the tab format cannot hold a TAB in a headword,
// StarDict cannot hold one of 300 bytes. Both leave out the line without a headword, so each
// writes 2 of the 4.
TEST(Export, ReportsLinesTheFormatCannotHold) {
  Sample s(
      "no headword\r\n"
      "tab\tin headword [ p ]  d\r\n" +
      std::string(300, 'w') + " [ p ]  too long for StarDict\r\n" + "ok [ p ]  d\r\n");
  const Outcome tab = RunDict(s.dir, {"export", "--format", "tab", "t"});
  EXPECT_EQ(tab.out,
            "2 entries written to t/t.tsv; left out 1 lines without a headword, 1 lines the format cannot hold\n");
  const Outcome sd = RunDict(s.dir, {"export", "--format", "stardict", "s"});
  EXPECT_EQ(sd.out,
            "2 entries written to s/s.ifo; left out 1 lines without a headword, 1 lines the format cannot hold\n");
  // A StarDict index entry is the headword, a zero byte and two 4-byte numbers. The headwords left
  // have 15 and 2 bytes, so idxfilesize is 15 + 9 + 2 + 9 = 35. Without --name the book takes the
  // name of the output folder.
  const std::string ifo = ReadFile(s.dir.File("s/s.ifo"));
  EXPECT_TRUE(
      ifo.starts_with("StarDict's dict ifo file\nversion=2.4.2\nbookname=s\nwordcount=2\nidxfilesize=35\n"
                      "sametypesequence=tm\ndate=20"))
      << ifo;
}

// Exported files are made with the umask and are never more readable than
// the dictionary they come from.
TEST(Export, FilesTakeTheUmaskAndNoMoreThanTheDictionarysMode) {
  // The expected mode is 0666 without the umask's bits, cut down to the dictionary's bits. Umask
  // 022 leaves 0644, and a dictionary of 0640 reduces that to 0640; umask 077 leaves 0600 even for
  // a dictionary of 0644.
  struct Case {
    const char* umask;
    mode_t dictionary, exported;
  } cases[] = {{"022", 0644, 0644}, {"077", 0644, 0600}, {"022", 0640, 0640}, {"022", 0600, 0600}, {"002", 0664, 0664}};
  for (const Case& c : cases) {
    // to_string writes the mode in decimal, so 0644 appears as 420 in a failure message.
    SCOPED_TRACE(std::string("umask ") + c.umask + ", dictionary " + std::to_string(c.dictionary));
    Sample s;
    ::chmod(s.dir.File("0-Data.txt").c_str(), c.dictionary);
    for (const char* format : {"stardict", "tab"}) {
      // The umask is set in the shell, from which the program inherits it; the test process keeps
      // its own.
      const Outcome o = RunShell(s.dir, std::string("umask ") + c.umask + "; " + ShellQuote(QUILLMERE_DICT) +
                                            " export --format " + format + " out");
      ASSERT_EQ(o.status, 0) << o.err;
    }
    // Both exports went into the same folder: the first three files come from StarDict, the last
    // from the tab format.
    for (const char* name : {"out/out.ifo", "out/out.idx", "out/out.dict.dz", "out/out.tsv"}) {
      struct stat st {};
      ASSERT_EQ(::stat(s.dir.File(name).c_str(), &st), 0) << name;
      // The mask drops the file type, which st_mode also holds.
      EXPECT_EQ(st.st_mode & 0777, c.exported) << name;
    }
  }
}

// What crashed saves left that this user may not remove is listed by check.
TEST(Check, ListsLeftoversThatCouldNotBeRemoved) {
  // Giving files to other users and running a command as one of them both need root, so the test
  // is skipped for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
  Sample s;
  const std::filesystem::path folder = s.dir.path();
  // With the sticky bit anyone may create files in the folder, but a file can be removed only by
  // its owner, the folder's owner or root. This is what keeps user 4301 from deleting the file of
  // user 4302.
  std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const std::string stale = s.dir.File(".0-Data.txt.123.tmp");
  // The text is 29 bytes long, the size that the report must give.
  WriteFile(stale, "a copy of an interrupted save");
  ASSERT_EQ(::chown(stale.c_str(), 4302, 4302), 0);
  ::chmod(stale.c_str(), 0600);
  // The dictionary belongs to the user that runs the check, so the leftover is the one file here
  // owned by someone else.
  ASSERT_EQ(::chown(s.dir.File("0-Data.txt").c_str(), 4301, 4301), 0);
  const Outcome o =
      RunShell(s.dir, "setpriv --reuid 4301 --regid 4301 --clear-groups " + ShellQuote(QUILLMERE_DICT) + " check");
  EXPECT_EQ(o.status, 1);
  // Searched for rather than compared whole, because the sample's lines are not in sorted order
  // and check reports that as well.
  EXPECT_NE(o.out.find("beside the file: \".0-Data.txt.123.tmp\" (29 bytes, user 4302): left by a save that was "
                       "interrupted; this user may not remove it, its owner may\n"),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(std::filesystem::exists(stale));
}

}  // namespace
}  // namespace quillmere::testing
