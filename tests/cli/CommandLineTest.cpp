// quillmere-dict as a good command line program: honest exit statuses,
// helpful usage messages, the user's own dictionary found, canonically
// equivalent text and letter case, imports that do no needless work and
// leave nothing behind, and the export's details.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <vector>

#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

// Each entry is a headword, its reading in brackets and a description, ended by CR LF. Tests of
// failed or interrupted imports compare the dictionary with this text byte for byte. The é of
// "café" is one composed character here, so that a query with a combining accent has something to
// differ from.
const std::string kSample =
    "Apple [ apl ]  a fruit, in a caf\xC3\xA9\r\n"
    "\xE0\xA6\x9C\xE0\xA6\xB2 [ jol ]  water\r\n"
    "\xE0\xA6\xAA\xE0\xA6\xA1\xE0\xA6\xBC\xE0\xA6\xBE [ pora ]  to read\r\n";  // ড় as ড and a nukta, as NFC has it

// A folder of its own for one test, with `text` as the 0-Data.txt in it. Commands run in that
// folder find the dictionary without --file.
struct Sample {
  TempDir dir;
  explicit Sample(const std::string& text = kSample) { WriteFile(dir.File("0-Data.txt"), text); }
};

// Writes to /dev/full fail with ENOSPC, as on a full disk. Output this short may sit in a buffer
// until the program ends, so the error may show only at the last flush, and the status must still
// be 2.
TEST(Output, WhatCannotBeWrittenIsAFailure) {
  Sample s;
  for (const auto& args : std::vector<std::vector<std::string>>{{"lookup", "Apple"},
                                                                {"lookup", "-p", "A"},
                                                                {"search", "water"},
                                                                {"search", "-c", "water"},
                                                                {"suggest", "jol"},
                                                                {"export", "--format", "tab", "out"},
                                                                {"--help"},
                                                                {"lookup", "--help"},
                                                                {"--version"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    std::string command = ShellQuote(QUILLMERE_DICT);
    for (const auto& a : args) command.append(" ").append(ShellQuote(a));
    // Arguments are quoted once for the inner sh, and the whole command once more for the outer
    // one. The redirection is inside the inner sh, so it decides where the program's output goes,
    // whatever is done with the output of the outer command.
    const Outcome o = RunShell(s.dir, "sh -c " + ShellQuote(command + " >/dev/full"));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "quillmere-dict: cannot write to standard output: No space left on device\n");
  }
}

// A near miss gets a suggestion, and a word near nothing, such as "frobnicate", gets none. An
// unknown option after a command points to that command's help, while a bad number points to the
// general help.
TEST(Usage, UnknownWordsAreNamedWithTheNearest) {
  Sample s;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"lokup", "Apple"}, "unknown command \"lokup\" (did you mean lookup?) (see quillmere-dict --help)"},
      {{"--versoin"}, "unknown option \"--versoin\" (did you mean --version?) (see quillmere-dict --help)"},
      {{"lookup", "-v", "x"}, "unknown option \"-v\" (did you mean --version?) (see quillmere-dict lookup --help)"},
      {{"search", "--cont", "x"},
       "unknown option \"--cont\" (did you mean --count?) (see quillmere-dict search --help)"},
      {{"frobnicate"}, "unknown command \"frobnicate\" (see quillmere-dict --help)"},
      {{}, "no command given (see quillmere-dict --help)"},
      {{"lookup", "-n", "0", "x"}, "-n: \"0\" is not a whole number from 1 to 999999999 (see quillmere-dict --help)"},
      {{"suggest", "-n", "abc", "x"},
       "-n: \"abc\" is not a whole number from 1 to 999999999 (see quillmere-dict --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome o = RunDict(s.dir, c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "quillmere-dict: " + c.err + "\n");
  }
}

// On a terminal (script(1) gives the import one), the progress bar of an
// import uses escape codes only where TERM knows them.
TEST(Progress, NoEscapeCodesForADumbTerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (util-linux) missing";
  for (const char* term : {"dumb", "xterm"}) {
    SCOPED_TRACE(term);
    Sample s;
    std::string list;
    for (int i = 0; i < 100000; ++i) list += "word" + std::to_string(i) + "\tdescription\n";
    WriteFile(s.dir.File("list.tsv"), list);
    // The command is quoted twice because script hands its -c argument to a shell of its own. With
    // -e script ends with the status of the import, -q leaves out its own messages, and the
    // typescript goes to /dev/null.
    const Outcome o = RunShell(s.dir, std::string("TERM=") + term + " script -qec " +
                                          ShellQuote(ShellQuote(QUILLMERE_DICT) + " import list.tsv") + " /dev/null");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("100,000 added"), std::string::npos) << o.out;
    // Both directions are checked: xterm must get at least one escape code, so the dumb case
    // cannot pass merely because no bar is ever drawn. The std::string makes this a comparison of
    // text; two char pointers would compare addresses.
    EXPECT_EQ(o.out.find('\x1b') != std::string::npos, term == std::string("xterm"));
  }
}

TEST(Check, NamesTheFileAndLineOfTextNotInNfc) {
  // "café" with the accent as a combining mark, and ড় as one character.
  Sample s("cafe\xCC\x81 [ x ]  y\r\nok [ x ]  y\r\n\xE0\xA6\xAA\xE0\xA7\x9C\xE0\xA6\xBE [ x ]  y\r\n");
  const Outcome o = RunDict(s.dir, {"check"});
  EXPECT_EQ(o.status, 1);
  const std::string note = ": not in Unicode's composed form (NFC): lookups find it, but other programs may not\n";
  EXPECT_EQ(o.out, "0-Data.txt:1" + note + "0-Data.txt:3" + note);
}

// With no 0-Data.txt in the current folder, the dictionary the menu entry
// made is used, and named when it is missing too.
TEST(DataFile, TheUsersDictionaryIsFoundInTheDataHome) {
  TempDir dir;
  fs::create_directories(dir.File("home/.local/share/quillmere"));
  fs::create_directories(dir.File("xdg/quillmere"));
  fs::create_directories(dir.File("work"));
  WriteFile(dir.File("home/.local/share/quillmere/0-Data.txt"), "home [ h ]  in the home\r\n");
  WriteFile(dir.File("xdg/quillmere/0-Data.txt"), "xdg [ x ]  in XDG_DATA_HOME\r\n");
  const std::string run = "cd work && HOME=" + ShellQuote(dir.File("home")) + " ";
  // The descriptions in all three dictionaries contain " in ", so the one line printed tells which
  // file was read.
  const std::string dict = ShellQuote(QUILLMERE_DICT) + " search ' in '";
  EXPECT_EQ(RunShell(dir, run + dict).out, "home [ h ]  in the home\n");
  EXPECT_EQ(RunShell(dir, run + "XDG_DATA_HOME=" + ShellQuote(dir.File("xdg")) + " " + dict).out,
            "xdg [ x ]  in XDG_DATA_HOME\n");
  // Written only now, since a dictionary in the current folder wins over the data home and would
  // have hidden the two results above.
  WriteFile(dir.File("work/0-Data.txt"), "here [ h ]  in the current folder\r\n");
  EXPECT_EQ(RunShell(dir, run + dict).out, "here [ h ]  in the current folder\n");
  // The folder xdg has its dictionary one level down, in quillmere, so there is none in the
  // current folder, and the home named here does not exist. XDG_DATA_HOME is not given, so the
  // message must name the path under HOME.
  const Outcome none = RunShell(dir, "cd xdg && HOME=" + ShellQuote(dir.File("nowhere")) + " " + dict);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "quillmere-dict: no dictionary \"" + dir.File("nowhere/.local/share/quillmere/0-Data.txt") +
                          "\" nor 0-Data.txt in the current folder (give one with --file)\n");
}

// Canonically equivalent text is equal in lookups and searches, with the
// index of a large file too; -i folds letter case.
TEST(Lookup, CanonicallyEquivalentTextAndCaseFolding) {
  // The loop adds lines of 116 bytes until the text reaches 5 MiB (5,242,880 bytes), about 45,000
  // of them. None matches a query below, so both sizes must give the same answers.
  std::string large = kSample;
  while (large.size() < (5u << 20)) large += "filler [ f ]  " + std::string(100, 'x') + "\r\n";
  for (const std::string& text : {kSample, large}) {
    SCOPED_TRACE(text.size());
    Sample s(text);
    // A lookup without a match prints nothing and ends with 1. What is printed has the spelling of
    // the file, not of the query, and ends in LF where the file has CR LF.
    struct Case {
      std::vector<std::string> args;
      int status;
      std::string out;
    } cases[] = {
        // ড় written as one character finds ড with a nukta.
        {{"lookup", "\xE0\xA6\xAA\xE0\xA7\x9C\xE0\xA6\xBE"},
         0,
         "\xE0\xA6\xAA\xE0\xA6\xA1\xE0\xA6\xBC\xE0\xA6\xBE [ pora ]  to read\n"},
        {{"lookup", "-p", "\xE0\xA6\xAA\xE0\xA7\x9C"},
         0,
         "\xE0\xA6\xAA\xE0\xA6\xA1\xE0\xA6\xBC\xE0\xA6\xBE [ pora ]  to read\n"},
        {{"lookup", "apple"}, 1, ""},
        {{"lookup", "-i", "APPLE"}, 0, "Apple [ apl ]  a fruit, in a caf\xC3\xA9\n"},
        {{"lookup", "--ignore-case", "-p", "aPP"}, 0, "Apple [ apl ]  a fruit, in a caf\xC3\xA9\n"},
        {{"search", "-c", "cafe\xCC\x81"}, 0, "1\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.back());
      const Outcome o = RunDict(s.dir, c.args);
      EXPECT_EQ(o.status, c.status) << o.err;
      EXPECT_EQ(o.out, c.out);
    }
  }
  // A file written in NFD is found by NFC queries, and searched.
  Sample nfd("Cafe\xCC\x81 [ k ]  cre\xCC\x80me\r\n");
  // The output keeps the combining accents of the file: text is made equal for the comparison
  // only. The query needs -i because the headword has a capital C.
  EXPECT_EQ(RunDict(nfd.dir, {"lookup", "-i", "caf\xC3\xA9"}).out, "Cafe\xCC\x81 [ k ]  cre\xCC\x80me\n");
  EXPECT_EQ(RunDict(nfd.dir, {"search", "cr\xC3\xA8me"}).out, "Cafe\xCC\x81 [ k ]  cre\xCC\x80me\n");
}

// When stat fails, the result is all zeros, which the callers' comparisons with a real file's time
// and inode then show.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

TEST(Import, AnImportThatAddsNothingLeavesTheFileAlone) {
  Sample s;
  WriteFile(s.dir.File("list.tsv"), "Apple\tapl\ta fruit, in a caf\xC3\xA9\nnew\tn\tnew word\n");
  ASSERT_EQ(RunDict(s.dir, {"import", "list.tsv"}).out, "1 added, 1 already present, 0 skipped\n");
  // A time a rewrite could not give the file.
  const timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, s.dir.File("0-Data.txt").c_str(), old, 0), 0);
  const struct stat before = StatOf(s.dir.File("0-Data.txt"));
  // Shows that the file system took the time and that StatOf worked; otherwise the comparisons
  // below would prove nothing.
  ASSERT_EQ(before.st_mtim.tv_sec, 1000000000);
  const std::string text = ReadFile(s.dir.File("0-Data.txt"));
  EXPECT_EQ(RunDict(s.dir, {"import", "list.tsv"}).out, "0 added, 2 already present, 0 skipped\n");
  const struct stat after = StatOf(s.dir.File("0-Data.txt"));
  // A new inode would show a file replaced by renaming, and a new modification time one written in
  // place. Equal text alone would reveal neither.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_TRUE(ReadFile(s.dir.File("0-Data.txt")) == text);
}

// A file size limit makes the write fail as a full disk does: the message
// names the file and the reason, and the file is as it was.
TEST(Import, AWriteThatFailsNamesTheFileAndTheReason) {
  Sample s;
  std::string list;
  for (int i = 0; i < 2000; ++i) list += "word" + std::to_string(i) + "\tdescription\n";
  WriteFile(s.dir.File("list.tsv"), list);
  // An ignored signal stays ignored across exec, so passing the limit makes the write fail with
  // EFBIG instead of killing the program with SIGXFSZ. The limit is 8 blocks, 4 or 8 KiB depending
  // on the shell, and the 2000 new entries need well over 30,000 bytes. The list was written
  // before, outside the limit.
  const Outcome o = RunShell(s.dir, "trap '' XFSZ; ulimit -f 8; " + ShellQuote(QUILLMERE_DICT) + " import list.tsv");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "quillmere-dict: cannot write \"0-Data.txt\": File too large; it was left as it was\n");
  EXPECT_EQ(ReadFile(s.dir.File("0-Data.txt")), kSample);
  for (const auto& e : fs::directory_iterator(s.dir.path()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

// Ctrl+C (SIGINT) or SIGTERM while the import writes the new file: the
// temporary file goes with the program, the dictionary stays as it was.
TEST(Import, ASignalDuringTheSaveRemovesItsTemporaryFile) {
  Sample s;
  std::string list;
  // So many entries make the save last long enough for a signal to arrive before it is done.
  for (int i = 0; i < 200000; ++i) list += "word" + std::to_string(i) + "\tsome description of the word\n";
  WriteFile(s.dir.File("list.tsv"), list);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    bool caught = false;
    // Whether the signal lands during the save is a race, so an import that finished first is
    // tried again, up to 20 times for each signal.
    for (int tries = 0; tries < 20 && !caught; ++tries) {
      // The watch is in place before the fork, so the creation of the temporary file cannot be
      // missed however fast the import is.
      const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(::inotify_add_watch(watch, s.dir.path().c_str(), IN_CREATE), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        // The child leaves by _exit when chdir or exec fails, so that it does not go on with the
        // tests or flush buffers copied from the parent.
        if (::chdir(s.dir.path().c_str()) != 0) ::_exit(126);
        ::execl(QUILLMERE_DICT, "quillmere-dict", "import", "list.tsv", nullptr);
        ::_exit(127);
      }
      // Waits for the temporary file of the save: ".0-Data.txt.<n>.tmp".
      bool seen = false;
      char events[4096];
      // Other files created in the folder wake the poll too, so it goes on until a .tmp name is
      // seen. After 30 seconds without an event the loop ends and the signal is sent all the same,
      // so that the test cannot hang.
      for (pollfd p{watch, POLLIN, 0}; !seen && ::poll(&p, 1, 30000) == 1;) {
        const ssize_t n = ::read(watch, events, sizeof events);
        // Events vary in length: a header, then `len` bytes of name padded with NULs, at which
        // std::string stops. A failed read gives -1 and the loop does not run.
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events + at);
          seen = seen || (e->len && std::string(e->name).ends_with(".tmp"));
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
      ::kill(pid, signal);
      // The child is waited for before the folder is looked at, so its own cleaning up is over by
      // then. A try counts only when the program died of the signal itself, not when it ended with
      // an exit status.
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(watch);
      for (const auto& e : fs::directory_iterator(s.dir.path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
      // Killed before the rename: the dictionary is as it was.
      caught = WIFSIGNALED(status) && WTERMSIG(status) == signal && ReadFile(s.dir.File("0-Data.txt")) == kSample;
      // An import that won the race has left its words in the dictionary. Without the old text
      // back, the next try would have nothing to add, write no temporary file and wait in vain.
      if (!caught) WriteFile(s.dir.File("0-Data.txt"), kSample);
    }
    EXPECT_TRUE(caught) << "no import was interrupted while saving";
  }
}

// Caches of files that are gone, or unused for a month, are removed when
// another cache is made.
TEST(Cache, IndexesOfGoneOrUnusedFilesArePruned) {
  Sample s;
  const fs::path cache = s.dir.path() / ".cache" / "quillmere";
  fs::create_directories(cache);
  // Plants a cache as an earlier run would leave it: an index and a file beside it holding the
  // path of its source. Only the index is given the age, so that is where disuse must be read
  // from.
  auto plant = [&](const std::string& hash, const std::string& source, int daysOld) {
    const fs::path idx = cache / ("headwords-" + hash + ".idx");
    WriteFile(idx.string(), "old index");
    WriteFile((cache / ("source-" + hash + ".path")).string(), source);
    const timespec times[2] = {{::time(nullptr) - daysOld * 86400L, 0}, {::time(nullptr) - daysOld * 86400L, 0}};
    ::utimensat(AT_FDCWD, idx.c_str(), times, 0);
    return idx;
  };
  WriteFile(s.dir.File("other.txt"), "x [ y ]  z\r\n");
  // Its source was never written and its age is 0 days, so only the missing source can be the
  // reason for its removal.
  const fs::path gone = plant("00000000000000a1", s.dir.File("deleted.txt"), 0);
  // This one and the next share a source that exists and differ only in age: 31 days is past the
  // month, 20 is not.
  const fs::path unused = plant("00000000000000a2", s.dir.File("other.txt"), 31);
  const fs::path kept = plant("00000000000000a3", s.dir.File("other.txt"), 20);
  // The suggestion index has to be made for this dictionary, and making it sets off the pruning.
  ASSERT_EQ(RunDict(s.dir, {"suggest", "jol"}).status, 0);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(cache / "source-00000000000000a1.path"));
  EXPECT_FALSE(fs::exists(unused));
  EXPECT_TRUE(fs::exists(kept));
  std::size_t made = 0;
  for (const auto& e : fs::directory_iterator(cache)) made += e.path().filename().string().starts_with("suggestions-");
  EXPECT_EQ(made, 1u);
}

// One sequence of types can stand for the whole dictionary only if its entries have the same
// fields: tm with pronunciations, m without. A mixture, or a headword that occurs twice, must
// leave the field out.
TEST(Export, IfoFieldsAndTypesFollowTheEntries) {
  struct Case {
    std::string text, types;
  } cases[] = {
      {"a [ p ]  d\r\nb [ q ]  e\r\n", "sametypesequence=tm\n"},
      {"a [  ]  d\r\nb [  ]  e\r\n", "sametypesequence=m\n"},
      {"a [ p ]  d\r\nb [  ]  e\r\n", ""},  // no empty t field
      {"a [ p ]  d\r\na [ q ]  e\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Sample s(c.text);
    const Outcome o = RunDict(s.dir, {"export", "--format", "stardict", "--description", "two\nlines", "My words"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string ifo = ReadFile(s.dir.File("My words/My words.ifo"));
    // The line break before the name makes sure that a whole field is matched, not the end of a
    // longer one.
    EXPECT_NE(ifo.find("\nbookname=My words\n"), std::string::npos) << ifo;
    EXPECT_NE(ifo.find("\ndescription=two<br>lines\n"), std::string::npos) << ifo;
    EXPECT_NE(ifo.find("\ndate=20"), std::string::npos) << ifo;
    EXPECT_EQ(ifo.find("sametypesequence") == std::string::npos, c.types.empty()) << ifo;
    if (!c.types.empty()) {
      EXPECT_NE(ifo.find("\n" + c.types), std::string::npos) << ifo;
    }
    // The way back: back.txt does not exist yet, so it holds only what the import takes from the
    // export. It must equal the first text byte for byte, with empty pronunciations and both
    // entries of a repeated headword.
    const Outcome back = RunDict(s.dir, {"--file", "back.txt", "import", "My words/My words.ifo"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(ReadFile(s.dir.File("back.txt")), c.text);
  }
}

}  // namespace
}  // namespace quillmere::testing
