// quillmere-dict versions: the versions of the dictionary that saves
// replaced, listed, compared with the dictionary, restored, and bounded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

// Two entries, each ending in CR LF. The line counts expected below start from these two, and the
// restore test compares the whole file with this text byte for byte.
const std::string kOld = "জল [ jol ]  water\r\nকলম [ kolom ]  pen\r\n";

// Each successful call replaces the dictionary once and so adds one kept version. The three
// tab-separated fields become one line: বই gives "বই [ p ]  meaning". A failed assertion here
// leaves only this helper; the test that called it goes on.
void Import(const TempDir& dir, const std::string& word) {
  WriteFile(dir.File("new.tsv"), word + "\tp\tmeaning\n");
  const Outcome o = RunDict(dir, {"import", "new.tsv"});
  ASSERT_EQ(o.status, 0) << o.err;
}

// Only text closed by a line feed counts as a row, so "a\nb" gives just "a", and empty output
// gives no rows.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(text.substr(at, end - at));
  return rows;
}

TEST(Versions, ListsComparesAndRestoresWhatSavesReplaced) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kOld);
  EXPECT_EQ(RunDict(dir, {"versions"}).status, 1);  // none yet
  Import(dir, "খাতা");
  Import(dir, "বই");

  // Version 1 is the newest. The second import replaced three lines (the two of kOld and খাতা),
  // the first replaced kOld itself, hence 3 and then 2.
  const Outcome list = RunDict(dir, {"versions"});
  EXPECT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> rows = Rows(list.out);
  ASSERT_EQ(rows.size(), 2u) << list.out;
  EXPECT_TRUE(rows[0].starts_with("1\t")) << rows[0];
  EXPECT_NE(rows[0].find("\t3 lines\treplaced by a save\t.0-Data.txt.versions/"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("\t2 lines\treplaced by a save\t"), std::string::npos) << rows[1];

  // Read from the version to the dictionary: "+" marks a line only the dictionary has. Status 1
  // means that they differ, 0 that they hold the same lines.
  const Outcome diff = RunDict(dir, {"versions", "--diff", "2"});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "+ খাতা [ p ]  meaning\n+ বই [ p ]  meaning\n");

  // Restoring is itself a save, so the numbers shift: the four-line dictionary becomes version 1,
  // the former 1 becomes 2, and kOld, still kept, becomes 3.
  const Outcome restore = RunDict(dir, {"versions", "--restore", "2"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.out, "0-Data.txt now holds version 2 (2 lines); what it held before is kept as version 1\n");
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kOld);
  // The same two words as before, now with "-", because they are in the version and no longer in
  // the dictionary.
  const Outcome back = RunDict(dir, {"versions", "--diff", "1"});
  EXPECT_EQ(back.out, "- খাতা [ p ]  meaning\n- বই [ p ]  meaning\n");
  EXPECT_EQ(RunDict(dir, {"versions", "--diff", "3"}).status, 0);  // the same lines as the restored one

  const Outcome missing = RunDict(dir, {"versions", "--restore", "9"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "quillmere-dict: there is no version 9 of \"0-Data.txt\" (3 kept; see quillmere-dict versions)\n");
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kOld);
}

TEST(Versions, TheStoreKeepsTheNewestTen) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kOld);
  // The twelve imports replace dictionaries of 2, 3, and so on up to 13 lines. Keeping ten drops
  // those of 2 and 3 lines, which leaves 13 first and 4 last.
  for (int i = 0; i < 12; ++i) Import(dir, "শব্দ" + std::to_string(i));
  const std::vector<std::string> rows = Rows(RunDict(dir, {"versions"}).out);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_NE(rows[0].find("\t13 lines\t"), std::string::npos) << rows[0];
  EXPECT_NE(rows[9].find("\t4 lines\t"), std::string::npos) << rows[9];
}

// The file of version `number` (1 = newest), from the listing.
std::string VersionFile(const TempDir& dir, int number) {
  const std::vector<std::string> rows = Rows(RunDict(dir, {"versions"}).out);
  // A number outside the listing gives an empty string, which a caller must check before using it
  // as a file name.
  if (number < 1 || static_cast<std::size_t>(number) > rows.size()) return "";
  const std::string& row = rows[static_cast<std::size_t>(number) - 1];
  // The last column is a path relative to the folder the command ran in, so it is joined to that
  // folder here.
  return dir.File(row.substr(row.rfind('\t') + 1));
}

// Numbering from 100000 keeps the headwords distinct and, for the sizes used here, equally long.
std::string Dictionary(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "শব্দ" + std::to_string(100000 + i) + " [ shobdo ]  word number " + std::to_string(i) + "\r\n";
  return text;
}

// A kept version saved again unchanged, touched, or overwritten with what is
// no dictionary text: no command takes a line of it, and none that only
// reads writes the dictionary.
TEST(Versions, OnlyLinesAWriterAddedAreTakenAndNeverGarbage) {
  // The fixed starting state gives the same bytes on every run, so a failure can be repeated;
  // unsigned arithmetic wraps without undefined behaviour.
  std::string random(3000, '\0');
  unsigned state = 12345;
  for (char& c : random) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("কাগজ [ kagoj ]  paper\r\n")) utf16 += std::string(1, c) + '\0';
  const struct {
    const char* name;
    // Empty for the two cases whose bytes the test writes itself; the last check of the loop also
    // uses this to know which cases must be reported as no dictionary text.
    std::string command;  // run on the kept version's file, named $V
  } cases[] = {
      {"touched", "touch \"$V\""},
      {"saved again unchanged", "cp -p \"$V\" \"$V.new\" && mv \"$V.new\" \"$V\" && touch \"$V\""},
      {"random bytes", ""},
      {"UTF-16", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("0-Data.txt"), kOld);
    Import(dir, "খাতা");
    // A line deleted by hand afterwards stays deleted.
    WriteFile(dir.File("0-Data.txt"), "খাতা [ p ]  meaning\r\nকলম [ kolom ]  pen\r\n");
    // This version holds kOld, so জল is in it but not in the dictionary. A command that took the
    // version's lines as newly written would bring জল back, and the last comparison would show it.
    const std::string kept = VersionFile(dir, 1);
    ASSERT_FALSE(kept.empty());
    if (std::string(c.name) == "random bytes") {
      WriteFile(kept, random);
    } else if (std::string(c.name) == "UTF-16") {
      WriteFile(kept, utf16);
    } else {
      // Touching changes only the file's times; the copy moved over the name also makes it a
      // different file with the same bytes. Neither counts as added lines.
      ASSERT_EQ(RunShell(dir, "V=" + ShellQuote(kept) + "; " + c.command).status, 0);
    }
    const std::string before = ReadFile(dir.File("0-Data.txt"));
    const Outcome lookup = RunDict(dir, {"lookup", "কলম"});
    EXPECT_EQ(lookup.status, 0) << lookup.err;
    EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), before);
    const Outcome merge = RunDict(dir, {"versions", "--merge"});
    EXPECT_EQ(merge.status, 0) << merge.err;
    Import(dir, "বই");
    // The order is checked too: the hand-written file had খাতা before কলম, and after these writing
    // commands কলম comes first.
    EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), "কলম [ kolom ]  pen\r\nখাতা [ p ]  meaning\r\nবই [ p ]  meaning\r\n");
    // Either command may be the one that reports the unusable version, so their messages are
    // searched together.
    if (c.command.empty()) {
      EXPECT_NE((lookup.err + merge.err).find("no dictionary text"), std::string::npos);
    }
  }
}

// A program appending through a descriptor it keeps open writes into the
// version each import replaced: every line comes back, once a command that
// writes runs, and a command that only reads says they wait.
TEST(Versions, AWriterThatKeepsTheFileOpenLosesNoLine) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kOld);
  // Opened once, before the first import, because a descriptor stays with the file it opened even
  // when the name later leads to another. O_CLOEXEC keeps the commands run below from inheriting
  // it.
  const int fd = ::open(dir.File("0-Data.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto append = [&](int i) {
    const std::string line = "লেখা" + std::to_string(i) + " [ lekha ]  written " + std::to_string(i) + "\r\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  for (int i = 0; i < 12; ++i) {
    append(i);
    Import(dir, "শব্দ" + std::to_string(i));
  }
  // No import follows this line, so it alone is still waiting when the lookup runs; the twelve
  // before it were each followed by an import.
  append(12);
  const Outcome lookup = RunDict(dir, {"lookup", "লেখা12"});
  EXPECT_NE(lookup.err.find("1 line that another program wrote into the kept version"), std::string::npos)
      << lookup.err;
  EXPECT_NE(lookup.err.find("versions --merge"), std::string::npos);
  EXPECT_EQ(RunDict(dir, {"versions", "--merge"}).status, 0);
  ::close(fd);
  const std::string now = ReadFile(dir.File("0-Data.txt"));
  // The " [" ends the number, so that লেখা1 is not found inside লেখা10.
  for (int i = 0; i <= 12; ++i) EXPECT_NE(now.find("লেখা" + std::to_string(i) + " ["), std::string::npos) << i;
  // Two lines from kOld, 12 imported and 13 appended make 27; the count also catches a line taken
  // twice, which the searches above would miss.
  EXPECT_EQ(CountLines(now), 2u + 12 + 13);
}

// Versions named by a clock that was a year ahead: the next import's
// replaced file is still kept, as the newest.
TEST(Versions, NamesFromTheFutureDoNotPushOutTodaysVersion) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kOld);
  Import(dir, "খাতা");
  const std::string store = dir.File(".0-Data.txt.versions");
  for (int i = 0; i < 12; ++i) {
    // The day repeats after nine names, so the final number keeps them apart: 0 and 9 share a day
    // but end in -0 and -9.
    const std::string name =
        store + "/2099010" + std::to_string(i % 9 + 1) + "T000000.000000000Z-1-" + std::to_string(i);
    WriteFile(name, kOld);
    WriteFile(name + ".state", "quillmere-version 1\nreplaced 1 10 4070908800.000000000\n");
  }
  Import(dir, "বই");
  const std::vector<std::string> rows = Rows(RunDict(dir, {"versions"}).out);
  // One real version, twelve planted and one from the last import make 14, of which ten stay. The
  // planted ones hold kOld too, so the second row has 2 lines whichever it is.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_NE(rows[0].find("\t3 lines\treplaced by a save\t"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("\t2 lines\treplaced by a save\t"), std::string::npos) << rows[1];
}

// Twenty one-word imports into a larger dictionary: the store stays within
// twice the dictionary's size, and the oldest version is still whole.
TEST(Versions, TheStoreKeepsToItsBudgetAndRebuildsTheOldest) {
  TempDir dir;
  const std::string old = Dictionary(20000);
  WriteFile(dir.File("0-Data.txt"), old);
  // The versions replaced have 20,000 to 20,019 lines; the newest ten begin at 20,010, ten lines
  // short of the final 20,020.
  for (int i = 0; i < 20; ++i) Import(dir, "নতুন" + std::to_string(i));
  std::uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.File(".0-Data.txt.versions"))) bytes += e.file_size();
  const std::uintmax_t size = std::filesystem::file_size(dir.File("0-Data.txt"));
  // Ten plain copies would take about ten times the dictionary's size, so this limit holds only if
  // versions are stored more compactly. The comparison and restore below then show that the oldest
  // can still be rebuilt.
  EXPECT_LE(bytes, 2 * size);
  const std::vector<std::string> rows = Rows(RunDict(dir, {"versions"}).out);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_NE(rows[9].find("\t20,010 lines\t"), std::string::npos) << rows[9];
  const Outcome diff = RunDict(dir, {"versions", "--diff", "10"});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(CountLines(diff.out), 10u) << diff.out;
  const Outcome restore = RunDict(dir, {"versions", "--restore", "10"});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(CountLines(ReadFile(dir.File("0-Data.txt"))), 20010u);
  const Outcome prune = RunDict(dir, {"versions", "--prune"});
  EXPECT_EQ(prune.status, 0) << prune.err;
  EXPECT_EQ(RunDict(dir, {"versions"}).out, "");
}

// A commit that finds no room names the store and what frees it; once freed,
// the commit goes through. On a small memory file system of its own.
TEST(Versions, AFullDiskNamesTheStoreAndPruneFreesIt) {
  TempDir dir;
  // These lines come to 72,390 bytes, more than the 60K the script leaves free, so another full
  // copy cannot fit.
  WriteFile(dir.File("0-Data.txt"), Dictionary(1500));
  const std::string dict = ShellQuote(QUILLMERE_DICT);
  // The filler takes all the space and is then cut by 60K. The import expected to fail stands in
  // an "if", so "set -e" does not end the script there, and its unexpected success exits with 3.
  // Results go to the parent folder, off the full disk, where they outlast the mount.
  const std::string script =
      "set -e; mount -t tmpfs -o size=400k none disk; cd disk; cp ../0-Data.txt .; "
      "for w in a b; do printf '%s\\tp\\tm\\n' $w > n.tsv; " +
      dict +
      " import n.tsv >/dev/null; done; "
      "head -c 1M /dev/zero > filler 2>/dev/null || true; truncate -s -60K filler; "
      "printf 'c\\tp\\tm\\n' > n.tsv; if " +
      dict + " import n.tsv 2>../full.txt; then exit 3; fi; " + dict + " versions --prune > ../pruned.txt; " + dict +
      " import n.tsv > /dev/null; " + dict + " lookup c > ../found.txt";
  ASSERT_EQ(::mkdir(dir.File("disk").c_str(), 0700), 0);
  // unshare gives the script its own user and mount namespaces, in which it may mount as root; the
  // mount disappears with them.
  const Outcome o = RunShell(dir, "unshare -rm sh -c " + ShellQuote(script), 60);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string full = ReadFile(dir.File("full.txt"));
  EXPECT_NE(full.find("No space left on device"), std::string::npos) << full;
  // Two versions, from the imports of a and b: the failed import of c must not leave a third.
  EXPECT_NE(full.find("; the store of versions \".0-Data.txt.versions\" holds 2 versions in 83 KB"), std::string::npos)
      << full;
  EXPECT_NE(full.find("quillmere-dict versions --prune"), std::string::npos) << full;
  EXPECT_TRUE(ReadFile(dir.File("pruned.txt")).starts_with("2 of 2 kept versions removed, "))
      << ReadFile(dir.File("pruned.txt"));
  EXPECT_EQ(ReadFile(dir.File("found.txt")), "c [ p ]  m\n");
}

}  // namespace
}  // namespace quillmere::testing
