/*
 * Runs LoadDataFile and SaveDataFile against real files in temporary folders and checks the text,
 * mode, owner, links and left-over files afterwards. In the table-driven groups a case prepares
 * the path through a function and one shared test body judges the outcome. Work under another
 * user, a size limit or a kill runs in a child process, whose exit code brings the verdict back.
 * Saves go two ways, by rename or by rewriting in place, and an unchanged inode shows the second.
 * Tests that need other users or a mount are skipped or shortened without root.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/NewWordBatch.h"
#include "core/file/FileJournal.h"
#include "core/file/FileRead.h"
#include "tests/support/CaseName.h"
#include "tests/support/Expect.h"
#include "tests/support/Process.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BecomeMember;
using testing::BigText;
using testing::HoldsInterruptedRewrite;
using testing::InChild;
using testing::IsRoot;
using testing::kGroup;
using testing::kMember;
using testing::kOwner;
using testing::LockHolder;
using testing::LockStyle;
using testing::ReadFile;
using testing::ShareWithGroup;
using testing::TempDir;
using testing::WriteFile;

// Long enough to see a lock wait, short enough for a test.
constexpr auto kShortWait = 200ms;

// Carries the path as the caller gave it. For a symbolic link that is the link's own path, not the
// file it leads to.
std::string OpenError(const std::string& name) { return "Unable to open file \"" + name + "\""; }
// Expected when a save is refused before it starts writing. A save that fails during the writing
// reports "Stream write error" instead.
std::string CreateError(const std::string& name) { return "Unable to create file \"" + name + "\""; }

// Names in the folder besides the data file, its store of versions and
// `keep`: left-over temporary files.
std::vector<std::string> Strays(const TempDir& dir, const std::string& keep = "") {
  std::vector<std::string> out = testing::Strays(dir.path());
  // With the default empty `keep` this removes nothing, since no file has an empty name.
  std::erase(out, keep);
  return out;
}

// Another open of the file holding a flock of the given kind.
class HeldLock {
 public:
  // A flock belongs to the open file, not to the process, so this separate open can conflict with
  // the code under test even within one process. LOCK_NB makes a lock that is already taken fail
  // the test instead of hanging it.
  HeldLock(const std::string& path, int kind) : fd_(::open(path.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, kind | LOCK_NB), 0);
  }
  // Closing the only descriptor of this open also releases its flock.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// Takes string views so that a line can be given with an explicit length and hold a NUL byte.
EntryList Lines(std::initializer_list<std::string_view> lines) { return EntryList::FromLines(lines); }

// --- Loading ---

struct LoadCase {
  const char* name;
  // Prepares the path before the load. A plain function pointer is enough because the lambdas in
  // the table capture nothing.
  void (*make)(const std::string& path);
  LoadOutcome outcome;
  std::size_t lines;
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, GivesTheOutcomeAndLeavesMissingAndEmptyListsEmpty) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  GetParam().make(path);
  EntryList list;
  EXPECT_EQ(LoadDataFile(path, list), GetParam().outcome);
  EXPECT_EQ(list.size(), GetParam().lines);
}

// A folder or a dangling link counts as Missing, just like no file at all. Zero bytes are Empty,
// but a lone CR LF is Loaded with one blank line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoadTest,
    ::testing::Values(LoadCase{"NoFile", [](const std::string&) {}, LoadOutcome::Missing, 0},
                      LoadCase{"Folder", [](const std::string& p) { fs::create_directory(p); }, LoadOutcome::Missing,
                               0},
                      LoadCase{"DanglingLink", [](const std::string& p) { fs::create_symlink("nowhere.txt", p); },
                               LoadOutcome::Missing, 0},
                      LoadCase{"ZeroBytes", [](const std::string& p) { WriteFile(p, ""); }, LoadOutcome::Empty, 0},
                      LoadCase{"OnlyCrLf", [](const std::string& p) { WriteFile(p, "\r\n"); }, LoadOutcome::Loaded, 1},
                      LoadCase{"ReadOnlyFile",
                               [](const std::string& p) {
                                 // The last line has no line end and still counts, which makes two
                                 // lines.
                                 WriteFile(p, "a [ x ]  y\r\nb");
                                 fs::permissions(p, fs::perms::owner_read);
                               },
                               LoadOutcome::Loaded, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadDataFileTest, ReadsEveryLineInFileOrderAndIgnoresRelativeToOtherReaders) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  // Mixes LF, CR LF, a blank line and a last line without an end. Each counts, so the list has
  // four entries and the blank one is kept at index 2.
  WriteFile(path, "জল [ jol ]  water\nab\r\n\r\nz");
  HeldLock reader(path, LOCK_SH);  // sharing with readers is allowed
  EntryList list;
  ASSERT_EQ(LoadDataFile(path, list), LoadOutcome::Loaded);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "জল [ jol ]  water");
  EXPECT_EQ(list[2], "");
  EXPECT_EQ(list[3], "z");
}

// Reads that fail once `failAfter` bytes of a file were read, as a failing
// disk or network folder does.
std::size_t failAfter = 0;
// A read that crosses the limit is cut short and the next one fails. With failAfter 4096, a read
// of 65,536 bytes at offset 0 gives 4,096, and the following read at 4096 fails with EIO. The
// caller therefore already has some data in hand when the error comes.
ssize_t FailingPread(int fd, void* to, std::size_t length, off_t offset) {
  if (static_cast<std::size_t>(offset) + length <= failAfter) return ::pread(fd, to, length, offset);
  if (static_cast<std::size_t>(offset) < failAfter) return ::pread(fd, to, failAfter - offset, offset);
  errno = EIO;
  return -1;
}

struct RefusedLoad {
  const char* name;
  // Prepares the path; may hold something (a lock, a socket) until the test ends.
  std::shared_ptr<void> (*make)(const std::string& path);
  bool rootToo = true;  // whether root is refused as well
  // Handed to LoadDataFile through its options. Cases that need a read error put FailingPread
  // here, while the rest use the system's pread.
  file::PreadFunction read = &::pread;
};

class LoadRefusedTest : public ::testing::TestWithParam<RefusedLoad> {};

TEST_P(LoadRefusedTest, FailsWithOpenErrorAndLoadsNothing) {
  if (!GetParam().rootToo && IsRoot()) GTEST_SKIP() << "root is not refused here";
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  // Must live until the load has been tried: letting go of it would release the lock or close the
  // pipe or socket the case depends on.
  const std::shared_ptr<void> held = GetParam().make(path);
  EntryList list;
  EXPECT_FILE_ERROR(LoadDataFile(path, list, {.lockWait = kShortWait, .read = GetParam().read}), OpenError(path));
  // Holds even when part of the file was read before the error: the caller's list gets no partial
  // content.
  EXPECT_TRUE(list.empty());
}

std::shared_ptr<void> Locked(const std::string& path, LockStyle style) {
  WriteFile(path, "a\r\n");
  // As a shared_ptr<void> it still destroys the LockHolder properly, because the deleter is fixed
  // when the pointer is made.
  auto holder = std::make_shared<LockHolder>(path, style);
  EXPECT_TRUE(holder->held());
  return holder;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, LoadRefusedTest,
    ::testing::Values(
        RefusedLoad{"FlockHeldForWriting", [](const std::string& p) { return Locked(p, LockStyle::FlockExclusive); }},
        RefusedLoad{"FcntlLockHeldForWriting", [](const std::string& p) { return Locked(p, LockStyle::FcntlWrite); }},
        RefusedLoad{"LinkLoop",
                    [](const std::string& p) {
                      // The link has its own name as its target, so following it never reaches a
                      // file.
                      fs::create_symlink("0-Data.txt", p);
                      return std::shared_ptr<void>();
                    }},
        RefusedLoad{"NoReadPermission",
                    [](const std::string& p) {
                      WriteFile(p, "a\r\n");
                      // Root can read a file whatever its permission bits say, so this case is
                      // marked as not refusing root.
                      fs::permissions(p, fs::perms::none);
                      return std::shared_ptr<void>();
                    },
                    false},
        RefusedLoad{"Fifo",
                    [](const std::string& p) {
                      ::mkfifo(p.c_str(), 0600);
                      // An ordinary open for reading would block here until a writer came. The
                      // load has to refuse the pipe without waiting for one.
                      return std::shared_ptr<void>();
                    }},
        RefusedLoad{"FifoWithAWriter",
                    [](const std::string& p) {
                      ::mkfifo(p.c_str(), 0600);
                      // The reading end is opened first, because a non-blocking open for writing
                      // fails while a pipe has no reader. With both ends open and six bytes
                      // waiting, the load could read what looks like two lines, and must refuse
                      // all the same.
                      const int reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
                      const int writer = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                      EXPECT_EQ(::write(writer, "a\r\nb\r\n", 6), 6);
                      // The stored pointer is null, yet the deleter still runs when the last copy
                      // goes away. That is what closes both ends after the test.
                      return std::shared_ptr<void>(nullptr, [=](void*) { ::close(writer), ::close(reader); });
                    }},
        RefusedLoad{"LinkToDevZero",
                    [](const std::string& p) {
                      // This device never reaches an end of file, so a load that only looked for
                      // the end would read for ever.
                      fs::create_symlink("/dev/zero", p);
                      return std::shared_ptr<void>();
                    }},
        RefusedLoad{"Socket",
                    [](const std::string& p) {
                      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                      sockaddr_un addr{};
                      addr.sun_family = AF_UNIX;
                      // One byte less than the array is copied into a zeroed struct, so the path
                      // stays NUL-terminated. The bind below is what creates the socket's name in
                      // the folder.
                      std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
                      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
                      return std::shared_ptr<void>(nullptr, [=](void*) { ::close(fd); });
                    }},
        RefusedLoad{"ReadErrorInTheMiddle",
                    [](const std::string& p) {
                      WriteFile(p, std::string(100000, 'x') + "\r\n");
                      // The read fails after 4,096 of the file's 100,002 bytes.
                      failAfter = 4096;
                      return std::shared_ptr<void>();
                    },
                    true, &FailingPread},
        RefusedLoad{"ReadErrorInTheSecondHalfOfALargeFile",
                    [](const std::string& p) {
                      WriteFile(p, std::string(40 << 20, 'x'));
                      // The error comes at 30 MiB of a 40 MiB file, well past its middle, so a
                      // large amount has been read by then.
                      failAfter = (30 << 20);
                      return std::shared_ptr<void>();
                    },
                    true, &FailingPread}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadDataFileTest, WaitsForAWriterThatFinishesInTime) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteFile(path, "a\r\n");
  auto holder = std::make_unique<LockHolder>(path, LockStyle::FlockExclusive);
  // The lock goes after about 50 ms while the load may wait up to 10 s, so the load has to notice
  // the release during its wait. The thread is joined before the test ends because it uses the
  // local `holder`.
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    holder.reset();
  });
  EntryList list;
  EXPECT_EQ(LoadDataFile(path, list, {.lockWait = 10s}), LoadOutcome::Loaded);
  release.join();
}

// --- Saving ---

TEST(SaveDataFileTest, WritesEveryLineWithCrLfAndReadsBackTheSameLines) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  // Longer than some of what replaces it would be alone, so a save that only wrote over the start
  // could leave old bytes behind.
  WriteFile(path, "old content that is longer than the new one\r\n");
  // The last line needs its length of 8 spelled out, as a view made from the bare literal would
  // stop at the NUL. With CR LF it takes 10 bytes in the file. The leading byte order mark is kept
  // as part of the first line, in both directions.
  const EntryList lines = Lines({"\xEF\xBB\xBFজল [ jol ]  water", "", "tab\there", std::string_view("nul\0byte", 8)});
  SaveDataFile(path, lines);
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBFজল [ jol ]  water\r\n\r\ntab\there\r\n" + std::string("nul\0byte\r\n", 10));
  EntryList back;
  ASSERT_EQ(LoadDataFile(path, back), LoadOutcome::Loaded);
  EXPECT_EQ(back, lines);
  EXPECT_TRUE(Strays(dir).empty());
}

TEST(SaveDataFileTest, EmptyListWritesZeroBytesAndCreatesMissingFile) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  // No lines means no bytes, not a single line end. A lone CR LF would load back as one blank line
  // instead of as Empty.
  SaveDataFile(path, EntryList());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EntryList back;
  EXPECT_EQ(LoadDataFile(path, back), LoadOutcome::Empty);
}

TEST(SaveDataFileTest, KeepsPermissionBitsAndSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  const std::string real = dir.File("real/words.txt");
  WriteFile(real, "old\r\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string link = dir.File("0-Data.txt");
  // The target is relative and so is resolved from the link's folder. The save must rewrite
  // real/words.txt and leave the link with the same target text.
  fs::create_symlink("real/words.txt", link);

  SaveDataFile(link, Lines({"new"}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/words.txt");
  EXPECT_EQ(ReadFile(real), "new\r\n");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Strays(dir, "real").size(), 0u);
  // The file replaced is kept beside the file the link leads to.
  EXPECT_TRUE(testing::Strays(dir.path() / "real", "words.txt").empty());
  EXPECT_TRUE(fs::is_directory(dir.path() / "real/.words.txt.versions"));
}

struct RefusedCase {
  const char* name;
  void (*make)(const std::string& path);
  bool rootToo;  // whether root is refused as well
};

class SaveRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SaveRefusedTest, FailsWithCreateErrorAndLeavesTheFileAsItWas) {
  const RefusedCase& c = GetParam();
  // Root passes the kernel's permission checks, so a case that relies on those alone would not be
  // refused and is skipped.
  if (!c.rootToo && IsRoot()) GTEST_SKIP() << "root is not refused here";
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  c.make(path);
  std::error_code ec;  // a link loop has no status
  // The overload with an error code is needed because in the LinkLoop case the path cannot be
  // resolved, and the plain one would throw.
  const bool wasFile = fs::is_regular_file(path, ec);
  const std::string before = wasFile ? ReadFile(path) : "";
  // Looks at the path itself without following a link, so it works for the loop too.
  const auto perms = fs::symlink_status(path).permissions();
  EXPECT_FILE_ERROR(SaveDataFile(path, Lines({"new"})), CreateError(path));
  EXPECT_EQ(fs::is_regular_file(path, ec), wasFile);
  if (wasFile) {
    EXPECT_EQ(ReadFile(path), before);
  }
  EXPECT_EQ(fs::symlink_status(path).permissions(), perms);
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(Strays(dir).empty());
}

// ReadOnlyFile must be refused for root as well, though the kernel would let root write a file of
// mode 0444. The refusal therefore cannot be left to the failing open.
INSTANTIATE_TEST_SUITE_P(
    Refused, SaveRefusedTest,
    ::testing::Values(RefusedCase{"ReadOnlyFile",
                                  [](const std::string& p) {
                                    WriteFile(p, "old\r\n");
                                    fs::permissions(
                                        p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                                  },
                                  true},
                      RefusedCase{"Folder", [](const std::string& p) { fs::create_directory(p); }, true},
                      RefusedCase{"LinkLoop", [](const std::string& p) { fs::create_symlink("0-Data.txt", p); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that allows no new file, holding a file that may be written: the
// file is saved in place.
TEST(SaveDataFileTest, AFolderThatAllowsNoNewFileIsSavedInPlace) {
  TempDir dir;
  const fs::path folder = dir.path() / "closed";
  fs::create_directory(folder);
  const std::string path = (folder / "0-Data.txt").string();
  WriteFile(path, "old\r\n");
  struct stat before {};
  ::stat(path.c_str(), &before);
  const auto save = [&] {
    // Read and execute without write: the file can still be reached and opened, but no temporary
    // file can be made beside it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    SaveDataFile(path, Lines({"new"}));
    return 0;
  };
  if (IsRoot()) {  // root may make files anywhere: the file's owner saves it
    testing::ShareWithGroup(folder, path, 0700);
    // The child exits with 4 when it cannot become the owner, which keeps a failed set-up apart
    // from a failed save. An exception thrown by the save does not give 0 either.
    EXPECT_EQ(InChild([&] { return testing::BecomeOwner() ? save() : 4; }), 0);
  } else {
    EXPECT_EQ(save(), 0);
  }
  // Gives the owner full rights again before the folder is examined.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(path), "new\r\n");
  struct stat after {};
  ::stat(path.c_str(), &after);
  // A replacement by rename would give the path another inode, so the same number shows that the
  // existing file was written.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(testing::Strays(folder).empty());
}

TEST(SaveDataFileTest, FailsWhileAnotherProcessHoldsAnyLockOnTheFile) {
  // Unlike a load, which gets along with a shared flock, a save must have the file to itself, so
  // even the two read locks hold it up.
  for (const LockStyle style :
       {LockStyle::FlockShared, LockStyle::FlockExclusive, LockStyle::FcntlRead, LockStyle::FcntlWrite}) {
    SCOPED_TRACE(static_cast<int>(style));
    TempDir dir;
    const std::string path = dir.File("0-Data.txt");
    WriteFile(path, "old\r\n");
    {
      LockHolder other(path, style);
      ASSERT_TRUE(other.held());
      EXPECT_FILE_ERROR(SaveDataFile(path, Lines({"new"}), kShortWait), CreateError(path));
    }
    EXPECT_EQ(ReadFile(path), "old\r\n");
    // The other lock ended with the block above. This shows that the refused attempt left nothing
    // behind that would stop the next save.
    SaveDataFile(path, Lines({"new"}));
    EXPECT_EQ(ReadFile(path), "new\r\n");
  }
}

TEST(SaveDataFileTest, ShortWriteReportsStreamWriteErrorAndKeepsTheOldFile) {
  const EntryList big = EntryList::FromText(BigText(2000));  // 133,780 bytes
  const std::string old = BigText(100);                      // 6,290 bytes
  // The file size limit stops the write at these points, whether the file is
  // replaced or, saved by another member of its group, rewritten in place.
  for (const bool inPlace : {false, true}) {
    // Only root can act as another group member, so without root just the replacing way is tried.
    if (inPlace && !IsRoot()) continue;
    // Each limit is below the 133,780 bytes to be written. They run from no byte at all to 780
    // bytes short of the end.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{4096}, rlim_t{65536}, rlim_t{133000}}) {
      SCOPED_TRACE(std::to_string(limit) + (inPlace ? " in place" : ""));
      TempDir dir;
      const std::string path = dir.File("0-Data.txt");
      WriteFile(path, old);
      if (inPlace) ShareWithGroup(dir.path(), path);
      // The limit is set in a child so that it does not bind the rest of the tests. SIGXFSZ is
      // ignored there, so that going over the limit makes the write fail instead of killing the
      // process. Exit codes: 0 the right error, 2 another text, 3 no error, 4 no change of user.
      const int code = InChild([&] {
        if (inPlace && !BecomeMember()) return 4;
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit fsize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        try {
          SaveDataFile(path, big);
        } catch (const FileError& e) {
          return std::string(e.what()) == "Stream write error" ? 0 : 2;
        }
        return 3;
      });
      EXPECT_EQ(code, 0);
      // This covers the in-place way too: whatever had been written into the file by then must
      // have been undone.
      EXPECT_TRUE(ReadFile(path) == old);
      EXPECT_TRUE(Strays(dir).empty());
    }
  }
}

TEST(SaveDataFileTest, FullDiskReportsStreamWriteErrorAndKeepsTheOldFile) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const EntryList big = EntryList::FromText(BigText(2000));  // larger than each disk
  for (const bool inPlace : {false, true}) {
    // The new text of 133,780 bytes does not fit even the largest disk, whose 128k are 131,072
    // bytes.
    for (const char* size : {"size=8k", "size=32k", "size=64k", "size=128k"}) {
      SCOPED_TRACE(std::string(size) + (inPlace ? " in place" : ""));
      TempDir dir;
      const fs::path disk = dir.path() / "disk";
      fs::create_directory(disk);
      // Being root is not always enough for a mount, for example in a container, so a refusal here
      // skips the test.
      if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size) != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << std::strerror(errno);
      const std::string path = (disk / "0-Data.txt").string();
      WriteFile(path, "old\r\n");
      if (inPlace) {
        ShareWithGroup(disk, path);
        EXPECT_EQ(InChild([&] {
                    if (!BecomeMember()) return 4;
                    try {
                      SaveDataFile(path, big);
                    } catch (const FileError& e) {
                      return std::string(e.what()) == "Stream write error" ? 0 : 2;
                    }
                    return 3;
                  }),
                  0);
      } else {
        EXPECT_FILE_ERROR(SaveDataFile(path, big), "Stream write error");
      }
      EXPECT_EQ(ReadFile(path), "old\r\n");
      EXPECT_TRUE(testing::Strays(disk).empty());
      // A left-over temporary file could keep the small disk full, so a save that works shows that
      // the space is free again.
      SaveDataFile(path, Lines({"fits"}));  // the space of the failed attempt was given back
      EXPECT_EQ(ReadFile(path), "fits\r\n");
      ::umount(disk.c_str());
    }
  }
}

// Kills a process that saves a large dictionary over and over at random
// moments. The file is replaced by a rename, or, saved by another member of
// its group, rewritten in place. Either way the next load finds the old or
// the new text whole and removes what the killed save left, and the next
// save puts the file itself right.
class KillDuringSaveTest : public ::testing::TestWithParam<bool> {};

TEST_P(KillDuringSaveTest, LeavesOldOrNewContentAndTheNextLoadClearsUp) {
  const bool inPlace = GetParam();
  if (inPlace && !IsRoot()) GTEST_SKIP() << "being another user needs root";
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  // The two texts differ in length and content, so any mixture or cut-off file equals neither of
  // them.
  const std::string oldText = BigText(20000);
  const std::string newText = BigText(40000);
  const EntryList next = EntryList::FromText(newText);
  std::mt19937 rng(std::random_device{}());
  // Kill moments spread over about two saves, however fast this build saves.
  WriteFile(path, oldText);
  if (inPlace) ShareWithGroup(dir.path(), path);
  const auto start = std::chrono::steady_clock::now();
  // Times one complete save in a child, as the same user and in the same way as the trials, and
  // sets the range of kill moments from it. The range is twice that time plus 1,000 microseconds:
  // a save of 5,000 gives kills between 0 and 11,000.
  EXPECT_EQ(InChild([&] {
              if (inPlace && !BecomeMember()) return 4;
              SaveDataFile(path, next);
              return 0;
            }),
            0);
  const auto oneSave =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  int sawOld = 0, sawNew = 0, leftSomething = 0, midRewrite = 0;
  // At least 40 trials, and more, with the kill moments moved, until every
  // kind of moment was hit: a loaded machine saves far slower than measured.
  double window = 2.0 * static_cast<double>(oneSave) + 1000;
  int trials = 0;
  // After 40 trials the loop goes on only while some kind of moment is still unseen, and it stops
  // at 400 in any case. A rewrite cut off in the middle is required only for the in-place way.
  for (; trials < 40 || ((!sawOld || !sawNew || !leftSomething || (inPlace && !midRewrite)) && trials < 400);
       ++trials) {
    const int trial = trials;
    // If no kill has come late enough to find the new text, the range grows by 1.3, for example
    // from 10,000 to 13,000. If none has come early enough to find the old text, it shrinks by the
    // same factor.
    if (trial >= 40 && !sawNew) window *= 1.3;
    if (trial >= 40 && !sawOld) window /= 1.3;
    // Puts the old text back for each trial, as the child before may have finished a save.
    WriteFile(path, oldText);
    const auto mode = fs::status(path).permissions();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (inPlace && !BecomeMember()) ::_exit(4);
      // Saves without end, so a late kill lands in some later save instead of finding the child
      // gone.
      for (;;) SaveDataFile(path, next);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (static_cast<std::uint64_t>(window) + 1)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // Both this list and the interrupted state below must be taken before the load, which clears
    // away what the killed save left.
    const std::vector<std::string> strays = Strays(dir);
    leftSomething += !strays.empty();
    const bool interrupted = HoldsInterruptedRewrite(path);
    midRewrite += interrupted;
    for (const std::string& stray : strays) {
      // A temporary file is the owner's alone until it has the old file's mode.
      const fs::path p = dir.path() / stray;
      // An empty temporary file may not have been given its mode yet. Once it holds data, it must
      // already have the mode of the file it is to replace.
      if (fs::file_size(p) > 0) {
        EXPECT_EQ(fs::status(p).permissions(), mode) << stray;
      }
    }
    // A rename leaves the file whole at any moment, so it can be read directly. A rewrite in place
    // may have been cut off halfway, so there only the text that the load gives is checked.
    if (!inPlace) {
      const std::string now = ReadFile(path);
      ASSERT_TRUE(now == oldText || now == newText) << "trial " << trial << ": " << now.size() << " bytes";
    }
    EntryList loaded;
    ASSERT_EQ(LoadDataFile(path, loaded), LoadOutcome::Loaded);
    const std::string now(loaded.text());
    ASSERT_TRUE(now == oldText || now == newText) << "trial " << trial << ": " << now.size() << " bytes";
    (now == oldText ? sawOld : sawNew)++;
    EXPECT_TRUE(Strays(dir).empty());
    if (interrupted) {
      // A commit finishes or undoes the rewrite first, then merges what the load read.
      EXPECT_EQ(InChild([&] {
                  if (!BecomeMember()) return 4;
                  // Commits no new lines, so all it does is put the file right and write the
                  // loaded lines sorted. It runs as the group member, the same user whose rewrite
                  // was cut off. Exit code 5 means a wrong result or a rewrite still pending.
                  const CommitResult r = CommitToDataFile(path, loaded, std::vector<std::string>());
                  return r.written == SortEntries(loaded, {}) && !HoldsInterruptedRewrite(path) ? 0 : 5;
                }),
                0);
      EXPECT_EQ(ReadFile(path), SortEntries(loaded, {}).text());
    }
    if (inPlace) {
      EXPECT_EQ(fs::status(path).permissions(), mode);
    }
  }
  // Without these counts the test could pass although every kill fell at a harmless moment.
  EXPECT_GT(sawNew, 0);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(leftSomething, 0);
  if (inPlace) {
    EXPECT_GT(midRewrite, 0);
  }
  std::printf("kill trials (%s): %d; old file %d, new file %d, a file left beside it %d, mid-rewrite %d\n",
              inPlace ? "in place" : "rename", trials, sawOld, sawNew, leftSomething, midRewrite);
}

INSTANTIATE_TEST_SUITE_P(Ways, KillDuringSaveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InPlace" : "Rename"; });

TEST(SaveDataFileTest, LoadAndSaveRemoveTemporariesThatNobodyHolds) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteFile(path, "a\r\n");
  // Names that resemble this file's temporaries but are not: one has a word where the others have
  // a number, one lacks the file's name, and one belongs to another file. Neither load nor save
  // may touch them.
  const std::vector<std::string> others{".0-Data.txt.notes.tmp", "other.tmp", ".other.txt.1.tmp"};
  for (const std::string& name : others) WriteFile(dir.File(name), "keep");
  WriteFile(dir.File(".0-Data.txt.123.tmp"), std::string(100000, 'x'));  // a killed save's
  WriteFile(dir.File(".0-Data.txt.456.tmp"), "another copy is writing this");
  // The lock marks this temporary as still in use. The load must leave it alone, and once the lock
  // is released the next save removes it.
  auto saving = std::make_unique<LockHolder>(dir.File(".0-Data.txt.456.tmp"), LockStyle::FlockExclusive);
  ASSERT_TRUE(saving->held());

  EntryList list;
  ASSERT_EQ(LoadDataFile(path, list), LoadOutcome::Loaded);
  EXPECT_FALSE(fs::exists(dir.File(".0-Data.txt.123.tmp")));
  EXPECT_TRUE(fs::exists(dir.File(".0-Data.txt.456.tmp")));
  saving.reset();
  SaveDataFile(path, Lines({"b"}));
  EXPECT_FALSE(fs::exists(dir.File(".0-Data.txt.456.tmp")));
  for (const std::string& name : others) EXPECT_EQ(ReadFile(dir.File(name)), "keep") << name;
}

TEST(SaveDataFileTest, InASharedStickyFolderFollowsOnlyLinksTheKernelWouldFollow) {
  if (!IsRoot()) GTEST_SKIP() << "planting another user's link needs root";
  TempDir dir;
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  // Anyone may create names here, but the sticky bit lets only a name's owner, the folder's owner
  // or root remove them.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string precious = dir.File("precious.txt");  // only its owner may write it
  WriteFile(precious, "precious\r\n");
  fs::permissions(precious, fs::perms::owner_read | fs::perms::owner_write);
  const std::string link = (shared / "0-Data.txt").string();
  fs::create_symlink(precious, link);
  constexpr uid_t kOther = 4242;

  // Changes the owner of the link itself, not of the file it leads to. The link now belongs
  // neither to the folder's owner nor to the user who saves, so both a save and a commit must
  // refuse to follow it.
  ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);  // planted by another user
  EXPECT_FILE_ERROR(SaveDataFile(link, Lines({"new"})), CreateError(link));
  const std::vector<std::string> added{"new"};
  EXPECT_FILE_ERROR(CommitToDataFile(link, EntryList(), added), CreateError(link));
  EXPECT_EQ(ReadFile(precious), "precious\r\n");

  // Link and folder now have the same owner, which is enough for the link to be followed although
  // another user is saving.
  ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);  // the folder's owner's own link
  SaveDataFile(link, Lines({"by the folder's owner"}));
  EXPECT_EQ(ReadFile(precious), "by the folder's owner\r\n");

  // Folder and link go back to root, the user running the test. A user's own link is followed as
  // well.
  ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);  // our own link
  SaveDataFile(link, Lines({"mine"}));
  EXPECT_EQ(ReadFile(precious), "mine\r\n");
  EXPECT_TRUE(fs::is_symlink(link));
}

// In a folder shared by a group, another member's save leaves the file its
// owner's, with its group, mode and inode.
TEST(SaveDataFileTest, AnotherGroupMembersCommitKeepsTheFileItsOwners) {
  if (!IsRoot()) GTEST_SKIP() << "being another user needs root";
  TempDir dir;
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  const std::string path = (shared / "0-Data.txt").string();
  WriteFile(path, "ক [ k ]  first\r\n");
  ShareWithGroup(shared, path);
  struct stat before {};
  ::stat(path.c_str(), &before);

  EXPECT_EQ(InChild([&] {
              if (!BecomeMember()) return 10;
              const std::vector<std::string> added{"খ [ kh ]  the member's"};
              // The known list is empty, so the first line can survive only because the commit
              // reads it from the file.
              CommitToDataFile(path, EntryList(), added);
              return 0;
            }),
            0);
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_uid, kOwner);
  EXPECT_EQ(after.st_gid, kGroup);
  // The mask drops the file type bits from st_mode and leaves the permission bits with setuid,
  // setgid and sticky, so none of those may have appeared either.
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  // The member could not make a new file belong to the owner, so the old inode has to be kept and
  // written in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(path), "ক [ k ]  first\r\nখ [ kh ]  the member's\r\n");
  EXPECT_TRUE(testing::Strays(shared).empty());
  // and the owner still reads and writes it
  EXPECT_EQ(InChild([&] {
              // Exit code 10 means that the change of user failed, 11 that the owner could not
              // load both lines.
              if (!testing::BecomeUser(kOwner, kOwner)) return 10;
              EntryList list;
              if (LoadDataFile(path, list) != LoadOutcome::Loaded || list.size() != 2) return 11;
              SaveDataFile(path, list);
              return 0;
            }),
            0);
}

// Returns what a shell command prints on its standard output. The result is empty if the command
// prints nothing or cannot be started, which is how the caller finds out that a tool is not
// installed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(SaveDataFileTest, KeepsAnAclAndOtherExtendedAttributes) {
  if (Output("command -v setfacl").empty()) GTEST_SKIP() << "setfacl (Debian's acl) is not installed";
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteFile(path, "old\r\n");
  // Uses numeric ids, so no such user or group has to exist on the machine.
  ASSERT_EQ(std::system(("setfacl -m u:4401:rw,g:4402:r '" + path + "'").c_str()), 0);
  ASSERT_EQ(::setxattr(path.c_str(), "user.quillmere.note", "kept", 4, 0), 0) << std::strerror(errno);
  // A new file in this folder would get another ACL from it.
  ASSERT_EQ(std::system(("setfacl -d -m u:4403:r '" + dir.path().string() + "'").c_str()), 0);
  // The options leave out the header with file name and owner and keep the absolute path as given,
  // so the text taken here can be compared directly with the one taken after the save.
  const std::string acl = Output("getfacl -cp '" + path + "'");
  const auto mode = fs::status(path).permissions();

  SaveDataFile(path, Lines({"new"}));
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_EQ(Output("getfacl -cp '" + path + "'"), acl);
  // Makes sure that the comparison above was not between two empty outputs.
  EXPECT_NE(acl.find("user:4401:rw-"), std::string::npos);
  EXPECT_EQ(fs::status(path).permissions(), mode);
  // The attribute is stored as 4 bytes without a NUL. The zeroed buffer supplies the end that the
  // string comparison needs.
  char note[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.quillmere.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
  EXPECT_TRUE(Strays(dir).empty());
}

}  // namespace
}  // namespace quillmere
