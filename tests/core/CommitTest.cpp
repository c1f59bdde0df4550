// Committing new lines while other programs read and write the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/NewWordBatch.h"
#include "tests/support/CaseName.h"
#include "tests/support/Expect.h"
#include "tests/support/Lines.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::InChild;
using testing::LockHolder;
using testing::LockStyle;
using testing::ReadFile;
using testing::TempDir;
using testing::ToLines;
using testing::WriteFile;

// Serves both as the lock wait handed to the calls and as the least time a refused commit must
// take, so the two stay in step.
constexpr auto kShortWait = 200ms;

// The lines are already in EntryLess order and end with CR LF. The stress test's reader may load
// them before the first commit and demands sorted lines, and other tests compare the file with
// this text byte for byte.
const EntryList kKnown = EntryList::FromText("ক [ k ]  first\r\nখ [ kh ]  second\r\nগ [ g ]  third\r\n");

struct MergeCase {
  const char* name;
  const char* fileNow;  // nullptr: no file
  const char* known;    // what this program last read or wrote
  // Expected CommitResult::fileChanged: whether the file's lines differ from the known ones. Line
  // ends alone do not count as a change, and neither does a file that is gone.
  bool changed;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

// The result is always the file's lines (or, with no file, the known ones)
// plus the additions, sorted, and it is what the file then holds.
TEST_P(MergeTest, WritesTheFilesCurrentLinesPlusTheAdditions) {
  const MergeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  if (c.fileNow) WriteFile(path, c.fileNow);
  const EntryList known = EntryList::FromText(c.known);
  // Out of order and with one line twice. Options are left at their default here, which keeps
  // duplicates, so all three count as added.
  const std::vector<std::string> added{"ঘ [ gh ]  new", "a [ a ]  new", "ঘ [ gh ]  new"};

  const CommitResult result = CommitToDataFile(path, known, added);
  // Restates the merge rule: an existing file wins over the known lines, which are used only when
  // there is no file. FileGone therefore ends with 2 known lines plus 3 additions, 5 in all.
  const EntryList base = c.fileNow ? EntryList::FromText(c.fileNow) : known;
  EXPECT_EQ(ToLines(result.written), ToLines(SortEntries(base, added)));
  EXPECT_EQ(ReadFile(path), result.written.text());
  EXPECT_EQ(result.added, 3u);
  EXPECT_EQ(result.fileChanged, c.changed);
}

// In the hand-edit case the known list still has the line খ but the file does not. It must stay
// gone, because the known lines are never merged back into a file that exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(MergeCase{"Unchanged", "ক [ k ]  first\r\nখ [ kh ]  second\r\n",
                                "ক [ k ]  first\r\nখ [ kh ]  second\r\n", false},
                      MergeCase{"UnchangedButForLineEnds", "ক [ k ]  first\nখ [ kh ]  second",
                                "ক [ k ]  first\r\nখ [ kh ]  second\r\n", false},
                      MergeCase{"AnotherCopyCommitted", "ক [ k ]  first\r\nকখ [ kokh ]  theirs\r\nখ [ kh ]  second\r\n",
                                "ক [ k ]  first\r\nখ [ kh ]  second\r\n", true},
                      MergeCase{"HandEditAddedAndRemovedLinesOutOfOrder", "zz [ z ]  by hand\nক [ k ]  first\n",
                                "ক [ k ]  first\r\nখ [ kh ]  second\r\n", true},
                      MergeCase{"LoadFailedSoNothingWasKnown", "ক [ k ]  first\r\nখ [ kh ]  second\r\n", "", true},
                      MergeCase{"FileAppearedAfterStart", "খ [ kh ]  second\r\n", "", true},
                      MergeCase{"FileGone", nullptr, "ক [ k ]  first\r\nখ [ kh ]  second\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommitToDataFileTest, SkipLeavesOutLinesAlreadyThereAndDryRunWritesNothing) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteFile(path, kKnown.text());
  // With Skip, the first line is in the file and the second ঙ repeats an addition, so both count
  // as present. The other three are new, which gives 3 known + 3 added = 6 lines.
  const std::vector<std::string> added{"খ [ kh ]  second", "ঙ [ ng ]  new", "ঙ [ ng ]  new", "খ [ KH ]  second",
                                       "a [ a ]  new"};
  CommitOptions options{Duplicates::Skip};
  // A dry run gives the same counts and merged list as a real commit but leaves the file alone.
  // The same options are used again below with only this flag turned off.
  options.dryRun = true;
  CommitResult result = CommitToDataFile(path, kKnown, added, options);
  EXPECT_EQ(result.added, 3u);  // "খ [ KH ]" differs in case only: a line of its own
  EXPECT_EQ(result.present, 2u);
  EXPECT_EQ(result.written.size(), 6u);
  EXPECT_EQ(ReadFile(path), kKnown.text());

  options.dryRun = false;
  result = CommitToDataFile(path, kKnown, added, options);
  // The two lines for খ are told apart by their bytes: "KH" sorts before "kh" because capitals
  // have the lower codes.
  EXPECT_EQ(ReadFile(path),
            "a [ a ]  new\r\nক [ k ]  first\r\nখ [ KH ]  second\r\nখ [ kh ]  second\r\nগ [ g ]  third\r\n"
            "ঙ [ ng ]  new\r\n");
  // Committing the same five lines again adds nothing. Both copies of ঙ now match a line in the
  // file, so present rises from 2 to 5.
  result = CommitToDataFile(path, result.written, added, options);
  EXPECT_EQ(result.added, 0u);
  EXPECT_EQ(result.present, 5u);
}

TEST(CommitToDataFileTest, WaitsForAnotherWritersLockThenFails) {
  // A read lock of the fcntl kind is in the list because it too must hold up a commit, which
  // writes the file.
  for (const LockStyle style : {LockStyle::FlockExclusive, LockStyle::FcntlWrite, LockStyle::FcntlRead}) {
    SCOPED_TRACE(static_cast<int>(style));
    TempDir dir;
    const std::string path = dir.File("0-Data.txt");
    WriteFile(path, kKnown.text());
    LockHolder other(path, style);
    ASSERT_TRUE(other.held());
    const std::vector<std::string> added{"new"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FILE_ERROR(CommitToDataFile(path, kKnown, added, {Duplicates::Keep, kShortWait}),
                      "Unable to create file \"" + path + "\"");
    // A commit that gave up at the first refused lock would fail with the same message, so the
    // elapsed time is what shows that it waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait);
    EXPECT_EQ(ReadFile(path), kKnown.text());
  }
}

// Loads, adds a word and commits through the window's batch.
void AddAndCommit(const std::string& path, EntryList& dataList, NewWordBatch& batch, const std::string& word) {
  // The batch starts from the list the caller holds, which may be empty after a failed load.
  // CommitNewWords then replaces dataList with what was written, so callers can check its size
  // afterwards.
  StartNewWordBatch(batch, dataList);
  AddNewWord(batch, word, "p", "d");
  CommitNewWords(batch, dataList, path, nullptr);
}

TEST(CommitNewWordsTest, TwoCopiesThatCommitInTurnKeepEachOthersWords) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteFile(path, kKnown.text());
  int toChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  // Both copies have loaded the file before either commits.
  EntryList mine;
  ASSERT_EQ(LoadDataFile(path, mine), LoadOutcome::Loaded);
  const pid_t child = ::fork();
  // The child blocks on the pipe until the parent has committed, so its commit comes second. It
  // must end with 3 known lines + both new words = 5. Leaving through _exit keeps it from running
  // the parent's destructors and the rest of the tests.
  if (child == 0) {
    EntryList theirs;
    NewWordBatch batch;
    char go;
    const bool ok = LoadDataFile(path, theirs) == LoadOutcome::Loaded && ::read(toChild[0], &go, 1) == 1;
    if (ok) AddAndCommit(path, theirs, batch, "second copy");
    ::_exit(ok && theirs.size() == 5 ? 0 : 1);
  }
  NewWordBatch batch;
  AddAndCommit(path, mine, batch, "first copy");
  // Sent only after the parent's commit has returned. Sent earlier, the two commits could run in
  // either order.
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A raw wait status of 0 means a normal exit with code 0, so a child killed by a signal fails
  // here too.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path),
            "first copy [ p ]  d\r\nsecond copy [ p ]  d\r\nক [ k ]  first\r\nখ [ kh ]  second\r\nগ [ g ]  third\r\n");
}

TEST(CommitNewWordsTest, AfterALoadThatFailedKeepsTheWholeFile) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  std::string thousand;
  // Numbers from 1000 to 1999 all have four digits, so text order equals number order and a sorted
  // commit leaves these lines as they are.
  for (int i = 0; i < 1000; ++i) thousand.append("line ").append(std::to_string(1000 + i)).append("\r\n");
  WriteFile(path, thousand);
  EntryList dataList;
  {
    // Held only within this block. It has to be released before the commit below, which needs the
    // lock for itself.
    LockHolder saving(path, LockStyle::FlockExclusive);  // another copy in the middle of a save
    EXPECT_FILE_ERROR(LoadDataFile(path, dataList, {.lockWait = kShortWait}), "Unable to open file \"" + path + "\"");
  }
  NewWordBatch batch;
  AddAndCommit(path, dataList, batch, "new");
  // The list was still empty when the batch started, so the 1,000 old lines can only have come
  // from the file as the commit read it.
  EXPECT_EQ(dataList.size(), 1001u);
  EXPECT_TRUE(ReadFile(path) == thousand + "new [ p ]  d\r\n");
}

// The file was emptied or cut far down elsewhere (a crash, a mistaken `>`)
// after the window had read 1,000 lines. Ok asks first, naming both counts;
// no writes nothing and keeps the batch; going on keeps the 1,000 lines in a
// backup beside the file, no more readable than it. A file that lost fewer
// lines is committed to without a question.
struct ShrinkCase {
  const char* name;
  int fileLines;
  // NotSet passes an empty ShrinkQuestion. The commit then goes ahead without asking, even for a
  // file cut to 50 lines.
  enum { No, Yes, NotSet } answer;
  bool asked;
};

class ShrinkTest : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkTest, AsksBeforeWritingAndKeepsABackupWhenGoingOn) {
  const ShrinkCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  std::string thousand, now;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line " + std::to_string(1000 + i) + "\r\n";
    thousand += line;
    if (i < c.fileLines) now += line;
  }
  WriteFile(path, thousand);
  ::chmod(path.c_str(), 0640);
  EntryList dataList;
  ASSERT_EQ(LoadDataFile(path, dataList), LoadOutcome::Loaded);
  WriteFile(path, now);  // long before Ok
  // Puts both times an hour back, so that at the commit the file does not look freshly written.
  const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);

  NewWordBatch batch;
  StartNewWordBatch(batch, dataList);
  AddNewWord(batch, "new", "p", "d");
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  ShrinkQuestion question;
  if (c.answer != ShrinkCase::NotSet)
    question = [&](std::size_t fileLines, std::size_t knownLines) {
      // Records the counts of every call, so the checks below see how often the question came as
      // well as what it said.
      asked.emplace_back(fileLines, knownLines);
      return c.answer == ShrinkCase::Yes;
    };
  const CommitResult r = CommitNewWords(batch, dataList, path, nullptr, question);

  EXPECT_EQ(asked.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(asked[0], std::pair(std::size_t(c.fileLines), std::size_t{1000}));
  }
  // Only a No that was really asked for stops the write. LostFiftyLines also carries the answer
  // No, but the question never comes and the commit goes through.
  const bool wrote = c.answer != ShrinkCase::No || !c.asked;
  EXPECT_EQ(r.cancelled, !wrote);
  EXPECT_EQ(ReadFile(path), wrote ? now + "new [ p ]  d\r\n" : now);
  // A cancelled commit must leave everything ready for another try: the word stays in the batch
  // and dataList keeps its 1,000 lines. After a write the batch is empty and dataList matches the
  // file, for example 950 + 1 = 951 lines.
  EXPECT_EQ(batch.added.size(), wrote ? 0u : 1u);
  EXPECT_EQ(dataList.size(), wrote ? std::size_t(c.fileLines) + 1 : 1000u);
  // Beside the file only its store of versions, where the lines read are
  // kept before a commit to a file that lost most of them.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "0-Data.txt" || e.path().filename() == ".0-Data.txt.versions") << e.path();
  // A backup is due only when the commit went ahead and FarFewerLines counts the loss as large. In
  // the other cases the result must carry an empty path.
  const bool backedUp = wrote && FarFewerLines(std::size_t(c.fileLines), 1000);
  if (backedUp) {
    EXPECT_EQ(fs::path(r.backup).parent_path(), dir.path() / ".0-Data.txt.versions");
    EXPECT_TRUE(ReadFile(r.backup) == thousand);
    // The file has mode 0640 and the backup 0600: the group's read right is not carried over.
    EXPECT_EQ(fs::status(r.backup).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  } else {
    EXPECT_EQ(r.backup, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShrinkTest,
                         ::testing::Values(ShrinkCase{"EmptiedAndTheAnswerIsNo", 0, ShrinkCase::No, true},
                                           ShrinkCase{"EmptiedAndTheAnswerIsYes", 0, ShrinkCase::Yes, true},
                                           ShrinkCase{"CutToFiftyLinesWithNoQuestionSet", 50, ShrinkCase::NotSet,
                                                      false},
                                           ShrinkCase{"LostFiftyLines", 950, ShrinkCase::No, false},
                                           ShrinkCase{"CutToJustUnderATenth", 99, ShrinkCase::No, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Several processes commit distinct words at random moments while another
// keeps loading the file. After every commit the file is sorted and holds
// every word any process had finished committing before; at the end each
// word is there exactly once.
TEST(CommitStressTest, ConcurrentCommitsLoseAndDuplicateNothing) {
  // Four writers with 250 commits each add 1,000 words, so with the 3 known lines the file must
  // end with 1,003.
  constexpr int kWriters = 4, kCommitsEach = 250;
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  const std::string done = dir.File("done.log");  // words whose commit returned, one per line
  WriteFile(path, kKnown.text());
  WriteFile(done, "");

  auto readDone = [&] {
    std::set<std::string> words;
    std::ifstream in(done);
    for (std::string w; std::getline(in, w);) words.insert(w);
    return words;
  };
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A fixed seed per writer gives each its own series of pauses. The moments at which the
      // processes meet still depend on the scheduler.
      std::mt19937 rng(static_cast<unsigned>(w) * 7919u + 1u);
      EntryList known = kKnown;
      // With O_APPEND each write lands at the current end of the log, so the writers do not
      // overwrite each other's records.
      const int log = ::open(done.c_str(), O_WRONLY | O_APPEND);
      for (int k = 0; k < kCommitsEach; ++k) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        // Has to be read before the commit. Words logged by now were in the file already, so the
        // commit must find them. Words logged later may have been committed after this one and
        // could rightly be absent.
        const std::set<std::string> before = readDone();
        std::string word = "w";
        word.append(std::to_string(w)).append("-").append(std::to_string(k)).append(" [ p ]  d");
        const std::vector<std::string> added{word};
        CommitResult r;
        // An exception must not leave the child's code, or it would run on as a second copy of the
        // test. The exit codes tell the failures apart: 2 commit threw, 3 unsorted, 4 an earlier
        // word lost, 5 its own word missing, 6 log not written.
        try {
          r = CommitToDataFile(path, known, added, {Duplicates::Keep, std::chrono::seconds(60)});
        } catch (...) {
          ::_exit(2);
        }
        const std::vector<std::string> lines = ToLines(r.written);
        if (!std::is_sorted(lines.begin(), lines.end(), EntryLess)) ::_exit(3);
        for (const std::string& b : before)
          if (!std::binary_search(lines.begin(), lines.end(), b, EntryLess)) ::_exit(4);
        if (!std::binary_search(lines.begin(), lines.end(), word, EntryLess)) ::_exit(5);
        const std::string entry = word + "\n";
        // Logged only once the commit has returned. An earlier entry would make another writer
        // look for a word that is not in the file yet.
        if (::write(log, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) ::_exit(6);
        known = r.written;
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  // A reader that must only ever see whole, sorted dictionaries that never shrink.
  const pid_t reader = ::fork();
  if (reader == 0) {
    std::size_t last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
      EntryList list;
      try {
        // Exit code 7 means the file was missing or empty at some moment, 8 that the load threw, 9
        // that the list shrank or was unsorted, and 10 that the full count was not reached within
        // five minutes.
        if (LoadDataFile(path, list, {.lockWait = std::chrono::seconds(60)}) != LoadOutcome::Loaded) ::_exit(7);
      } catch (...) {
        ::_exit(8);
      }
      const std::vector<std::string> lines = ToLines(list);
      if (lines.size() < last || !std::is_sorted(lines.begin(), lines.end(), EntryLess)) ::_exit(9);
      last = lines.size();
      // The reader ends by itself when it sees all 1,003 lines, so the parent can simply wait for
      // it after the writers.
      if (last == kKnown.size() + kWriters * kCommitsEach) ::_exit(0);
    }
    ::_exit(10);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;

  EntryList final;
  ASSERT_EQ(LoadDataFile(path, final), LoadOutcome::Loaded);
  const std::vector<std::string> lines = ToLines(final);
  ASSERT_EQ(lines.size(), kKnown.size() + kWriters * kCommitsEach);
  // The right line count alone could hide one word lost and another doubled, so distinct lines are
  // counted as well.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());  // none twice
  EXPECT_EQ(readDone().size(), static_cast<std::size_t>(kWriters * kCommitsEach));
  std::vector<std::string> stray = testing::Strays(dir.path());
  // The log is the test's own file and would otherwise be reported as a left-over.
  std::erase(stray, "done.log");
  EXPECT_TRUE(stray.empty());
  std::printf("concurrent commits: %d by %d processes, 0 lost, 0 duplicated\n", kWriters * kCommitsEach, kWriters);
}

}  // namespace
}  // namespace quillmere
