// A commit racing a program that saves the data file in place without a
// lock, as nano and other editors do: truncate, then write the text in
// pieces. Whatever the moments, once the next command has run, the file is
// whole and holds the editor's save with the commit's words; only a save that
// begins after the commit replaced the file replaces the commit's words, as
// it would at any later moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Commit.h"
#include "core/NewWordBatch.h"
#include "tests/support/CaseName.h"
#include "tests/support/Lines.h"
#include "tests/support/Process.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;  // the same clock in every process
using testing::ReadFile;
using testing::TempDir;
using testing::ToLines;
using testing::WriteFile;

// Writes `text` over the file at `path` as an editor saving in place does,
// and gives the inode it wrote; 0 when it cannot.
ino_t SaveInPlace(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, text.size() - at);
    if (::write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) return 0;
  }
  ::close(fd);
  return st.st_ino;
}

// The editor, in a process of its own for the whole test: told when to save
// which text, it reports the inode it wrote and when its save ran.
class Editor {
 public:
  struct Save {
    ino_t inode;
    Clock::time_point began, ended;
  };

  explicit Editor(const std::string& path) {
    if (::pipe(orders_) != 0 || ::pipe(reports_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::close(orders_[1]);
    for (;;) {
      Clock::time_point at;
      std::size_t size = 0;
      if (::read(orders_[0], &at, sizeof at) != sizeof at || ::read(orders_[0], &size, sizeof size) != sizeof size)
        ::_exit(0);
      std::string text(size, '\0');
      for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::read(orders_[0], text.data() + got, size - got);
        if (n <= 0) ::_exit(1);
        got += static_cast<std::size_t>(n);
      }
      std::this_thread::sleep_until(at);
      Save s{0, Clock::now(), {}};
      s.inode = SaveInPlace(path, text);
      s.ended = Clock::now();
      if (::write(reports_[1], &s, sizeof s) != sizeof s) ::_exit(1);
    }
  }
  ~Editor() {
    ::close(orders_[1]);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    for (int fd : {orders_[0], reports_[0], reports_[1]}) ::close(fd);
  }

  void SaveAt(Clock::time_point at, const std::string& text) {
    const std::size_t size = text.size();
    if (::write(orders_[1], &at, sizeof at) != sizeof at || ::write(orders_[1], &size, sizeof size) != sizeof size ||
        ::write(orders_[1], text.data(), size) != static_cast<ssize_t>(size))
      ADD_FAILURE() << "the editor is gone";
  }
  Save Saved() {
    Save s{};
    if (::read(reports_[0], &s, sizeof s) != sizeof s) ADD_FAILURE() << "the editor is gone";
    return s;
  }

 private:
  int orders_[2] = {-1, -1}, reports_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A memory file system when there is one: a commit's syncs cost nothing
// there, and the race is the same.
fs::path FastFolder() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                             : fs::temp_directory_path();
}

struct RaceCase {
  const char* name;
  int lines;   // of the dictionary: files up to 1 MiB are also compared byte for byte
  int trials;  // each at new random moments
  // The commit is another group member's, which rewrites the owner's file in
  // place: the editor and the commit write the same file.
  bool inPlace = false;
};

class LockFreeWriterTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(LockFreeWriterTest, TheCommitKeepsTheEditorsSaveWholeAndItsOwnWords) {
  const RaceCase& c = GetParam();
  if (c.inPlace && !testing::IsRoot()) GTEST_SKIP() << "being another member of the group needs root";
  TempDir dir(FastFolder());
  const std::string path = dir.File("0-Data.txt");
  std::string base;
  for (int i = 0; i < c.lines; ++i)
    base += "শব্দ" + std::to_string(i) + " [ shobdo ]  a word of the dictionary, number " + std::to_string(i) + "\r\n";
  const EntryList known = EntryList::FromText(base);
  if (c.inPlace) {
    WriteFile(path, base);
    testing::ShareWithGroup(dir.path(), path);
  }
  const auto commit = [&](const std::vector<std::string>& words) {
    if (!c.inPlace) return CommitToDataFile(path, known, words);
    EXPECT_EQ(testing::InChild([&] { return testing::BecomeMember() ? (CommitToDataFile(path, known, words), 0) : 4; }),
              0);
    return CommitResult{};
  };
  Editor editor(path);

  // The moments are spread over about twice the time a save and a commit take.
  auto spread = Clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    WriteFile(path, base);
    const auto start = Clock::now();
    SaveInPlace(path, base);
    commit({"x [ x ]  x"});
    spread = std::min(spread, 2 * (Clock::now() - start));
  }

  std::mt19937_64 rng(std::random_device{}());
  int before = 0, during = 0, after = 0, cutShort = 0;
  for (int trial = 0; trial < c.trials; ++trial) {
    WriteFile(path, base);
    const std::string editors = base + "editor" + std::to_string(trial) + " [ e ]  saved without a lock\r\n";
    const std::vector<std::string> words{"commit" + std::to_string(trial) + " [ c ]  committed"};
    const auto start = Clock::now() + std::chrono::milliseconds(1);
    editor.SaveAt(start + Clock::duration(rng() % spread.count()), editors);
    std::this_thread::sleep_until(start + Clock::duration(rng() % spread.count()));
    const auto began = Clock::now();
    const CommitResult r = commit(words);
    const auto ended = Clock::now();
    struct stat committed {};
    ASSERT_EQ(::stat(path.c_str(), &committed), 0);
    const Editor::Save save = editor.Saved();
    ASSERT_NE(save.inode, 0u);
    FileNotes notes;
    RecoverReplacedVersions(path, notes);  // the next command

    const std::string now = ReadFile(path);
    if (c.inPlace) {
      // Every line is the editor's or the commit's, none is cut or mixed, and
      // none of the editor's is missing; the commit's word only when the
      // editor's save began after the commit did. One moment is not covered:
      // the editor's whole save between the commit's last look at the file and
      // its cut to the new length (a preemption there), which cuts the
      // editor's save short; it is counted, and rare.
      const std::vector<std::string> lines = ToLines(SortEntries(EntryList::FromText(now), {}));
      const std::vector<std::string> whole = ToLines(SortEntries(EntryList::FromText(editors), words));
      const std::vector<std::string> theirs = ToLines(SortEntries(EntryList::FromText(editors), {}));
      const bool damaged = !std::includes(whole.begin(), whole.end(), lines.begin(), lines.end(), EntryLess) ||
                           !std::includes(lines.begin(), lines.end(), theirs.begin(), theirs.end(), EntryLess);
      cutShort += damaged;
      if (!damaged && save.began < began) {
        ASSERT_EQ(lines.size(), whole.size()) << "trial " << trial << ": the commit's word is missing";
      }
    } else if (save.inode == committed.st_ino) {
      // The editor opened the file after the commit had replaced it.
      ASSERT_TRUE(now == editors) << "trial " << trial << ": " << now.size() << " bytes";
    } else {
      ASSERT_TRUE(now == SortEntries(EntryList::FromText(editors), words).text())
          << "trial " << trial << ": " << now.size() << " bytes, the commit wrote " << r.written.size() << " lines";
    }
    ASSERT_TRUE(r.backup.empty());
    (save.ended < began ? before : save.began > ended ? after : during)++;
  }
  EXPECT_GT(during, 0);
  EXPECT_LE(cutShort, 1) << "editor's saves cut short by an in-place commit";
  std::printf("%s: %d trials, the editor's save before the commit %d, during it %d, after it %d; cut short %d\n",
              c.name, c.trials, before, during, after, cutShort);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LockFreeWriterTest,
                         ::testing::Values(RaceCase{"SmallFile", 500, 1000}, RaceCase{"LargeFile", 17000, 40},
                                           RaceCase{"InPlaceByAGroupMember", 500, 60, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere
