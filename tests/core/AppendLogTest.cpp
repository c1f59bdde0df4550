// The append-only logs of the history and favourites, against real files:
// kills while appending, full disks, two writers and a rewriter at once,
// files and links planted by another user, an interrupted in-place rewrite.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/file/FileJournal.h"
#include "core/kept/AppendLog.h"
#include "tests/support/CaseName.h"
#include "tests/support/Expect.h"
#include "tests/support/Process.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TempDir.h"

using namespace quillmere::kept;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::InChild;
using testing::IsRoot;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Lines(const fs::path& path) {
  const LogLines log = ReadLog(path);
  return {log.lines.begin(), log.lines.end()};
}

std::string NotOurs(const fs::path& path) {
  return "Unable to open file \"" + path.string() +
         "\": it is a link, a folder or another user's file, and was left as it is";
}

// Record `i` of trial `trial`: every fourth spans many pages, so that a kill
// may cut its write in the middle.
std::string Record(int trial, int i) {
  std::string record = "trial ";
  record.append(std::to_string(trial)).append(" record ").append(std::to_string(i)).push_back(' ');
  record.append(i % 4 == 3 ? 16 * 1024 : 40, 'x');
  return record;
}

// A thousand times: a process appends records one after the other, synced,
// and is killed at a random moment. Every whole line is there each time: the
// records of the trials before, then this trial's from the first on, none
// missing, none changed; at most the record being written is cut, and that
// one is never read as a line and is gone once the next record is written.
// The log starts again every 5 trials, to keep the reads short; it lives on
// a tmpfs where one can be mounted, where a sync costs nothing, so that the
// kills fall on the writes more often and the trials are quick.
TEST(AppendLogTest, KillWhileAppendingLosesAtMostTheLineBeingWritten) {
  TempDir dir;
  const bool tmpfs = IsRoot() && ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64m") == 0;
  const std::shared_ptr<void> unmount(nullptr, [&](void*) {
    if (tmpfs) ::umount(dir.path().c_str());
  });
  const fs::path path = dir.path() / "log.txt";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) AppendLogLine(path, Record(-1, i));
  const auto oneAppend =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 8;
  std::mt19937 rng(std::random_device{}());
  std::vector<std::string> expected;
  int cut = 0, whole = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    if (trial % 5 == 0) {
      fs::remove(path);
      expected.clear();
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0;; ++i) AppendLogLine(path, Record(trial, i));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<std::uint64_t>(2 * oneAppend + 300)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const LogLines log = ReadLog(path);
    ASSERT_GE(log.lines.size(), expected.size()) << "trial " << trial;
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(log.lines[i], expected[i]) << "trial " << trial << ", line " << i;
    const std::size_t before = expected.size();
    for (std::size_t i = before; i < log.lines.size(); ++i) {
      expected.push_back(Record(trial, static_cast<int>(i - before)));
      ASSERT_EQ(log.lines[i], expected.back()) << "trial " << trial << ", line " << i;
    }
    cut += log.cut;
    whole += static_cast<int>(log.lines.size() - before);
  }
  std::printf("1000 kills: %d cut a record; %d records whole; one append %ld us\n", cut, whole,
              static_cast<long>(oneAppend));
  AppendLogLine(path, "after");
  const LogLines log = ReadLog(path);
  EXPECT_FALSE(log.cut);
  ASSERT_EQ(log.lines.size(), expected.size() + 1);
  EXPECT_EQ(log.lines.back(), "after");
}

TEST(AppendLogTest, AnUnfinishedLastLineIsNotReadAndIsCutBeforeTheNextRecord) {
  TempDir dir;
  const fs::path path = dir.path() / "log.txt";
  for (const std::string& tail : {std::string("half a rec"), std::string(10000, 'y'), std::string("\0\0\0", 3)}) {
    SCOPED_TRACE(tail.size());
    WriteFile(path, "one\r\ntwo\n" + tail);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    LogLines log = ReadLog(path);
    EXPECT_TRUE(log.cut);
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(AppendLogLine(path, "three"), 15u);
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\nthree\n");
  }
  WriteFile(path, "no line break at all");
  EXPECT_EQ(Lines(path), std::vector<std::string>{});
  AppendLogLine(path, "first");
  EXPECT_EQ(ReadFile(path), "first\n");
}

TEST(AppendLogTest, ANewLogIsThisUsersAlone) {
  TempDir dir;
  const fs::path path = dir.path() / "log.txt";
  const mode_t mask = ::umask(0);
  AppendLogLine(path, "private");
  ::umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Lines(dir.path() / "missing.txt"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir.path() / "missing.txt"));  // reading creates nothing
}

// Two processes append while a third rewrites the log over and over (keeping
// every line): no record is lost or doubled, and each writer's records stay
// in its order, though a rewrite replaces the file under the waiting writers.
TEST(AppendLogTest, TwoWritersAndARewriterAtOnce) {
  TempDir dir;
  const fs::path path = dir.path() / "log.txt";
  constexpr int kRecords = 150;
  std::vector<pid_t> children;
  for (const char who : {'a', 'b'}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        for (int i = 0; i < kRecords; ++i) AppendLogLine(path, who + std::to_string(i), true, std::chrono::seconds(20));
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  const pid_t rewriter = ::fork();
  if (rewriter == 0) {
    int code = 0;
    try {
      for (int i = 0; i < 30; ++i) {
        RewriteLog(
            path,
            [](std::span<const std::string_view> lines) {
              std::string text;
              for (const std::string_view line : lines) text.append(line).push_back('\n');
              return text;
            },
            std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  children.push_back(rewriter);
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int next[2] = {0, 0};
  for (const std::string& line : Lines(path)) {
    ASSERT_TRUE(line[0] == 'a' || line[0] == 'b') << line;
    int& n = next[line[0] - 'a'];
    ASSERT_EQ(line.substr(1), std::to_string(n)) << "out of order or doubled";
    ++n;
  }
  EXPECT_EQ(next[0], kRecords);
  EXPECT_EQ(next[1], kRecords);
}

// A small tmpfs, filled up: a rewrite whose new content does not fit reports
// a write error and leaves the old log whole, with no temporary beside it; an
// append that does not fit leaves nothing of itself; emptying still works.
TEST(AppendLogTest, FullDiskKeepsTheOldLog) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  for (const char* size : {"size=32k", "size=64k", "size=128k"}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const fs::path disk = dir.path() / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size) != 0)
      GTEST_SKIP() << "cannot mount tmpfs here: " << std::strerror(errno);
    const fs::path path = disk / "log.txt";
    const std::string line(1000, 'l');
    std::string old;
    try {
      for (;;) {
        AppendLogLine(path, line, false);
        old += line + "\n";
      }
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_EQ(ReadFile(path.string()), old);  // the record that did not fit left nothing
    ASSERT_GT(old.size(), 8000u);
    const auto keepMost = [](std::span<const std::string_view> lines) {
      std::string text;
      for (std::size_t i = lines.size() / 4; i < lines.size(); ++i) text.append(lines[i]).push_back('\n');
      return text;
    };
    EXPECT_FILE_ERROR(RewriteLog(path, keepMost), "Stream write error");
    EXPECT_EQ(ReadFile(path.string()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1);
    RewriteLog(path, [](std::span<const std::string_view>) { return std::string(); });
    EXPECT_EQ(ReadFile(path.string()), "");
    AppendLogLine(path, "fits");  // the space was given back
    EXPECT_EQ(ReadFile(path.string()), "fits\n");
    ::umount(disk.c_str());
  }
}

struct Planted {
  const char* name;
  // Puts something at `path` in the shared folder as another user; gives the
  // file it must leave alone, if any.
  void (*plant)(const fs::path& path, const fs::path& precious);
};

constexpr uid_t kOther = 4242, kVictim = 4243;

const Planted kPlanted[] = {
    {"AnotherUsersWritableFile",
     [](const fs::path& path, const fs::path&) {
       WriteFile(path.string(), "2025-01-01T00:00:00Z\tplanted\n");
       ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
       ::chmod(path.c_str(), 0666);
     }},
    {"AnotherUsersLinkToTheVictimsFile",
     [](const fs::path& path, const fs::path& precious) {
       fs::create_symlink(precious, path);
       ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
     }},
    {"TheVictimsOwnLink", [](const fs::path& path, const fs::path& precious) { fs::create_symlink(precious, path); }},
    {"AFifo", [](const fs::path& path, const fs::path&) { ::mkfifo(path.c_str(), 0666); }},
    {"AFolder", [](const fs::path& path, const fs::path&) { fs::create_directory(path); }},
};

class PlantedLogTest : public ::testing::TestWithParam<Planted> {};

// In a sticky folder everybody may write (as /tmp), what another user put at
// the log's name is never read, written or followed, whether the victim is
// root or not, and the failure says why, at once.
TEST_P(PlantedLogTest, IsNeverUsed) {
  if (!IsRoot()) GTEST_SKIP() << "planting another user's file needs root";
  TempDir dir;
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path precious = dir.path() / "precious.txt";
  WriteFile(precious.string(), "precious\n");
  ASSERT_EQ(::chown(precious.c_str(), kVictim, kVictim), 0);
  const fs::path path = shared / "quillmere-history.txt";
  GetParam().plant(path, precious);
  struct stat before {};
  ::lstat(path.c_str(), &before);
  const std::string content = fs::is_regular_file(fs::symlink_status(path)) ? ReadFile(path.string()) : "";

  for (const bool asRoot : {true, false}) {
    SCOPED_TRACE(asRoot ? "as root" : "as another user");
    EXPECT_EQ(InChild([&] {
                if (!asRoot && !testing::BecomeUser(kVictim, kVictim)) return 4;
                const auto start = std::chrono::steady_clock::now();
                int failures = 0;
                auto expect = [&](auto call) {
                  try {
                    call();
                  } catch (const FileError& e) {
                    failures += std::string(e.what()) == NotOurs(path);
                  }
                };
                expect([&] { AppendLogLine(path, "secret lookup"); });
                expect([&] { ReadLog(path); });
                expect([&] { RewriteLog(path, [](auto) { return std::string("x\n"); }); });
                const bool quick = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
                return failures == 3 && quick ? 0 : 1 + failures;
              }),
              0);
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (!content.empty()) {
      EXPECT_EQ(ReadFile(path.string()), content);
    }
    EXPECT_EQ(ReadFile(precious.string()), "precious\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Things, PlantedLogTest, ::testing::ValuesIn(kPlanted));

// A log whose in-place rewrite (where its identity could not be given to a
// new file) was killed midway is read as the content the rewrite stands for,
// and the next append puts it right first.
TEST(AppendLogTest, AnInterruptedRewriteInPlaceIsReadWholeAndPutRightByTheNextAppend) {
  TempDir dir;
  const fs::path path = dir.path() / "log.txt";
  std::string oldText, newText;
  for (int i = 0; i < 20000; ++i) oldText += "old line " + std::to_string(i) + "\n";
  for (int i = 0; i < 10000; ++i) newText += "new line " + std::to_string(i) + "\n";
  std::mt19937 rng(std::random_device{}());
  bool cut = false;
  for (int tries = 0; tries < 400 && !cut; ++tries) {
    WriteFile(path.string(), oldText);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      for (;;) {
        file::RewriteInPlace(fd, oldText, newText);
        file::RewriteInPlace(fd, newText, oldText);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    cut = testing::HoldsInterruptedRewrite(path.string());
  }
  if (!cut) GTEST_SKIP() << "no kill fell inside a rewrite";
  const LogLines log = ReadLog(path);
  const std::string seen = [&] {
    std::string text;
    for (const std::string_view line : log.lines) text.append(line).push_back('\n');
    return text;
  }();
  ASSERT_TRUE(seen == oldText || seen == newText);
  AppendLogLine(path, "after");
  EXPECT_EQ(ReadFile(path.string()), seen + "after\n");
}

}  // namespace
}  // namespace quillmere
