// What crashed saves and other programs leave beside or inside the data
// file: a recovery copy from an earlier version, or anything else planted at
// its name; a rewrite in place cut short; other users' temporary files. No
// load, lookup or commit ever puts foreign content in place of the file or
// loses a word, and the notes name what was found.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/NewWordBatch.h"
#include "core/file/FileLeftovers.h"
#include "tests/support/CaseName.h"
#include "tests/support/Expect.h"
#include "tests/support/Lines.h"
#include "tests/support/Process.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;  // the support helpers

constexpr uid_t kStranger = 4242;

const std::string kReal = "ক [ k ]  first\r\nখ [ kh ]  second\r\n";
const std::string kForeign = "planted [ p ]  not the owner's words\r\n";

// Runs `check` as the user `uid` (in a child process when this is root) and
// gives what it reports: empty when all was as expected.
std::string As(uid_t uid, gid_t gid, const std::function<std::string()>& check) {
  if (!IsRoot()) return check();
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string report = BecomeUser(uid, gid) ? "" : "cannot become the user";
    if (report.empty()) {
      try {
        report = check();
      } catch (const std::exception& e) {
        report = std::string("threw: ") + e.what();
      }
    }
    ::_exit(::write(out[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(out[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return report;
}

bool Mentions(const FileNotes& notes, const std::string& what) {
  return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(what) != n.npos; });
}

std::string Joined(const FileNotes& notes) {
  std::string all;
  for (const std::string& n : notes) all += "[" + n + "] ";
  return all;
}

// Loads, commits a word, and dry-runs another at `path`, which holds kReal:
// each must see kReal and nothing planted, and name `copy` in its notes.
std::string LoadAndCommitIgnoring(const std::string& path, const std::string& copy) {
  EntryList list;
  FileNotes notes;
  if (LoadDataFile(path, list, {.notes = &notes}) != LoadOutcome::Loaded || list.text() != kReal)
    return "loaded " + std::string(list.text());
  if (!Mentions(notes, "a recovery copy \"" + copy + "\" was not made by this version of Quillmere"))
    return "load notes: " + Joined(notes);
  CommitOptions dry;
  dry.dryRun = true;
  const std::vector<std::string> later{"ঘ [ gh ]  not written"};
  CommitResult r = CommitToDataFile(path, list, later, dry);
  if (ReadFile(path) != kReal || !Mentions(r.notes, copy)) return "dry run: " + Joined(r.notes);
  const std::vector<std::string> added{"গ [ g ]  added"};
  r = CommitToDataFile(path, list, added);
  if (ReadFile(path) != kReal + "গ [ g ]  added\r\n") return "committed " + ReadFile(path);
  if (!Mentions(r.notes, copy)) return "commit notes: " + Joined(r.notes);
  return {};
}

struct PlantedCase {
  const char* name;
  // Puts something at `copy`, beside the data file; may hold it (a lock) until the test ends.
  std::shared_ptr<void> (*plant)(const std::string& copy);
  bool byAnotherUser;  // planted by another user in a sticky folder everyone may write to (root only)
};

class PlantedCopyTest : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedCopyTest, IsNeverUsedAndIsNamedWhileTheOwnersWordsAreKept) {
  const PlantedCase& c = GetParam();
  if (c.byAnotherUser && !IsRoot()) GTEST_SKIP() << "being another user needs root";
  TempDir dir;
  const fs::path folder = dir.path() / "shared";
  fs::create_directory(folder);
  const std::string path = (folder / "0-Data.txt").string(), copy = (folder / ".0-Data.txt.old").string();
  WriteFile(path, kReal);
  uid_t owner = ::geteuid();
  if (IsRoot()) {
    owner = kOwner;
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.byAnotherUser ? 01777 : 0777), 0);
  }
  std::shared_ptr<void> held;
  if (c.byAnotherUser) {
    EXPECT_EQ(InChild([&] { return BecomeUser(kStranger, kStranger) ? (c.plant(copy), 0) : 4; }), 0);
  } else {
    held = c.plant(copy);
  }
  struct stat before {};
  ASSERT_EQ(::lstat(copy.c_str(), &before), 0);
  const std::string planted = S_ISREG(before.st_mode) && (before.st_mode & 0444) ? ReadFile(copy) : "";

  EXPECT_EQ(As(owner, owner, [&] { return LoadAndCommitIgnoring(path, copy); }), "");
  if (IsRoot()) {  // and root, who may read and write anything, no more uses it
    WriteFile(path, kReal);
    EXPECT_EQ(LoadAndCommitIgnoring(path, copy), "");
  }
  struct stat after {};
  ASSERT_EQ(::lstat(copy.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (!planted.empty()) {
    EXPECT_EQ(ReadFile(copy), planted);
  }
}

std::shared_ptr<void> PlantFile(const std::string& copy, mode_t mode) {
  WriteFile(copy, kForeign);
  ::chmod(copy.c_str(), mode);
  return nullptr;
}

INSTANTIATE_TEST_SUITE_P(Things, PlantedCopyTest,
                         ::testing::Values(PlantedCase{"AnotherUsersCopyInAStickyFolder",
                                                       [](const std::string& c) { return PlantFile(c, 0644); }, true},
                                           PlantedCase{"ACopyOfTheOwnersGroup",
                                                       [](const std::string& c) { return PlantFile(c, 0644); }, false},
                                           PlantedCase{"ASymbolicLink",
                                                       [](const std::string& c) {
                                                         WriteFile(c + ".target", kForeign);
                                                         fs::create_symlink(c + ".target", c);
                                                         return std::shared_ptr<void>();
                                                       },
                                                       false},
                                           PlantedCase{"AFolder",
                                                       [](const std::string& c) {
                                                         fs::create_directory(c);
                                                         return std::shared_ptr<void>();
                                                       },
                                                       false},
                                           PlantedCase{"AFifo",
                                                       [](const std::string& c) {
                                                         ::mkfifo(c.c_str(), 0666);
                                                         return std::shared_ptr<void>();
                                                       },
                                                       false},
                                           PlantedCase{"AFileNobodyMayRead",
                                                       [](const std::string& c) { return PlantFile(c, 0); }, false},
                                           PlantedCase{"AFileUnderAnotherProcesssLock",
                                                       [](const std::string& c) {
                                                         PlantFile(c, 0666);
                                                         auto holder =
                                                             std::make_shared<LockHolder>(c, LockStyle::FlockExclusive);
                                                         EXPECT_TRUE(holder->held());
                                                         return std::shared_ptr<void>(holder);
                                                       },
                                                       false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A rewrite in place cut short ---

// In a folder of a group (with the setgid bit and the sticky bit, as in the
// report, or with neither), a member's in-place save is cut short. Every
// member still reads the whole dictionary, and the commits that follow keep
// each other's words.
class InterruptedRewriteTest : public ::testing::TestWithParam<mode_t> {};

TEST_P(InterruptedRewriteTest, EveryMemberReadsItWholeAndLaterCommitsKeepEachOthersWords) {
  if (!IsRoot()) GTEST_SKIP() << "being another user needs root";
  TempDir dir;
  const InterruptedSave save(dir, GetParam());
  ASSERT_TRUE(save.cut);
  const fs::path& shared = save.folder;
  const std::string& path = save.path;
  const std::string raw = ReadFile(path);

  // Root, the owner and the member read the same whole dictionary and write nothing.
  EntryList view;
  FileNotes notes;
  ASSERT_EQ(LoadDataFile(path, view, {.notes = &notes}), LoadOutcome::Loaded);
  ASSERT_TRUE(view.text() == save.oldText || view.text() == save.newText);
  EXPECT_TRUE(Mentions(notes, "held a save that was interrupted")) << Joined(notes);
  for (const uid_t reader : {kOwner, kMember}) {
    EXPECT_EQ(As(reader, kGroup,
                 [&]() -> std::string {
                   EntryList list;
                   FileNotes n;
                   LoadDataFile(path, list, {.notes = &n});
                   if (!(list == view)) return "another view";
                   return Mentions(n, "held a save that was interrupted") ? "" : "notes: " + Joined(n);
                 }),
              "");
  }
  EXPECT_TRUE(ReadFile(path) == raw);

  // The owner imports one word, the member another; both stay.
  auto import = [&](const char* word) {
    return [&path, word]() -> std::string {
      const std::vector<std::string> added{word};
      CommitOptions options;
      options.duplicates = Duplicates::Skip;
      const CommitResult r = CommitToDataFile(path, EntryList(), added, options);
      return r.added == 1 ? "" : "not added";
    };
  };
  EXPECT_EQ(As(kOwner, kGroup, import("A1 [ a ]  the owner's")), "");
  EXPECT_FALSE(HoldsInterruptedRewrite(path));
  EXPECT_EQ(As(kMember, kGroup, import("A2 [ a ]  the member's")), "");
  EXPECT_EQ(As(kOwner, kGroup,
               [&]() -> std::string {
                 EntryList list;
                 LoadDataFile(path, list);
                 const std::vector<std::string> both{"A1 [ a ]  the owner's", "A2 [ a ]  the member's"};
                 return list == SortEntries(view, both) ? "" : "lines lost";
               }),
            "");
  EXPECT_TRUE(testing::Strays(shared).empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, InterruptedRewriteTest, ::testing::Values(03770, 0770),
                         [](const auto& info) { return info.param == 03770 ? "SetgidAndSticky" : "Plain"; });

// A member's copy from an earlier version's rewrite, which nobody else may
// remove from the sticky group folder, is never put back: an import by one
// member, then one by the owner, both stay.
// A line added by hand at the end of a file that holds an interrupted
// rewrite (after its record): every reader reads the content the rewrite
// stands for followed by that line, and the next commit writes both, without
// a trace of the rewrite.
TEST(InterruptedRewriteTest, ALineAddedByHandAfterItIsReadAfterTheContent) {
  if (!IsRoot()) GTEST_SKIP() << "cutting a member's rewrite short needs root";
  TempDir dir;
  const InterruptedSave save(dir);
  ASSERT_TRUE(save.cut);
  EntryList view;
  ASSERT_EQ(LoadDataFile(save.path, view), LoadOutcome::Loaded);
  const std::string raw = ReadFile(save.path);
  for (const std::string byHand : {"হাতে [ hate ]  by hand\r\n", "হাতে [ hate ]  by hand"}) {
    SCOPED_TRACE(byHand.size());
    const std::string path = dir.File("0-Data.txt");
    WriteFile(path, raw + byHand);  // the record holds its own offsets
    EntryList lines;
    FileNotes notes;
    ASSERT_EQ(LoadDataFile(path, lines, {.notes = &notes}), LoadOutcome::Loaded);
    EXPECT_TRUE(lines == EntryList::FromText(std::string(view.text()) + byHand)) << lines.size() << " lines";
    EXPECT_TRUE(Mentions(notes, "held a save that was interrupted")) << Joined(notes);
    const std::vector<std::string> added{"নতুন [ notun ]  new"};
    CommitToDataFile(path, lines, added);
    const std::string now = ReadFile(path);
    EXPECT_TRUE(now == SortEntries(lines, added).text()) << now.size() << " bytes";
    EXPECT_EQ(now.find('\0'), std::string::npos);
    EXPECT_FALSE(HoldsInterruptedRewrite(path));
  }
}

// A member who may write the file but not its folder saves it in place.
TEST(InterruptedRewriteTest, AMemberWhoMayNotWriteTheFolderSavesInPlace) {
  if (!IsRoot()) GTEST_SKIP() << "being another user needs root";
  TempDir dir;
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  const std::string path = (shared / "0-Data.txt").string();
  WriteFile(path, "ক [ k ]  first\r\n");
  ShareWithGroup(shared, path, 0750);
  EXPECT_EQ(As(kMember, kGroup,
               [&]() -> std::string {
                 CommitToDataFile(path, EntryList(), std::vector<std::string>{"খ [ kh ]  the member's"});
                 return "";
               }),
            "");
  EXPECT_EQ(ReadFile(path), "ক [ k ]  first\r\nখ [ kh ]  the member's\r\n");
  EXPECT_TRUE(testing::Strays(shared).empty());
}

TEST(OldRecoveryCopyTest, ALeftoverOfAnotherMemberUndoesNoLaterCommit) {
  if (!IsRoot()) GTEST_SKIP() << "being another user needs root";
  TempDir dir;
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  const std::string path = (shared / "0-Data.txt").string(), copy = (shared / ".0-Data.txt.old").string();
  WriteFile(path, kReal);
  ShareWithGroup(shared, path, 03770);
  EXPECT_EQ(InChild([&] {
              if (!BecomeMember()) return 4;
              WriteFile(copy, "ক [ k ]  first\r\n");
              return ::chmod(copy.c_str(), 0600);
            }),
            0);
  for (const auto& [who, word] : {std::pair{kOwner, "A1 [ a ]  one"}, std::pair{kMember, "A2 [ a ]  two"}}) {
    EXPECT_EQ(As(who, kGroup,
                 [&, word = word]() -> std::string {
                   const std::vector<std::string> added{word};
                   const CommitResult r = CommitToDataFile(path, EntryList(), added, {Duplicates::Skip});
                   return Mentions(r.notes, copy) ? "" : "notes: " + Joined(r.notes);
                 }),
              "");
  }
  EXPECT_EQ(ReadFile(path), "A1 [ a ]  one\r\nA2 [ a ]  two\r\n" + kReal);
  EXPECT_EQ(ReadFile(copy), "ক [ k ]  first\r\n");
}

// A rewrite cut short, on a path where nothing may be written: a read-only
// mount, a file without write permission, a user who may only read it. The
// file is read whole as it was before (or after) that save and never
// written; a commit is refused and names the file.
struct ReadOnlyCase {
  const char* name;
  // Makes the folder's file read-only in its way; gives the name to read it by.
  std::string (*make)(const fs::path& folder, std::vector<std::function<void()>>& undo);
  uid_t reader;
};

class ReadOnlyInterruptedTest : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyInterruptedTest, ReadsTheWholeDictionaryAndWritesNothing) {
  if (!IsRoot()) GTEST_SKIP() << "cutting a rewrite short and the read-only paths need root";
  TempDir dir;
  const InterruptedSave save(dir);
  ASSERT_TRUE(save.cut);
  const std::string& cut = save.path;
  const fs::path other = dir.path() / "other";
  fs::create_directory(other);
  EntryList view;
  ASSERT_EQ(LoadDataFile(cut, view), LoadOutcome::Loaded);
  const std::string raw = ReadFile(cut);
  WriteFile((other / "0-Data.txt").string(), raw);  // the record holds its own offsets: a copy holds the cut rewrite

  std::vector<std::function<void()>> undo;
  const std::string path = GetParam().make(other, undo);
  EXPECT_EQ(As(GetParam().reader, GetParam().reader,
               [&]() -> std::string {
                 EntryList list;
                 FileNotes notes;
                 if (LoadDataFile(path, list, {.notes = &notes}) != LoadOutcome::Loaded || !(list == view))
                   return "another view";
                 if (!Mentions(notes, "held a save that was interrupted")) return "notes: " + Joined(notes);
                 const std::vector<std::string> added{"new [ n ]  word"};
                 try {
                   CommitToDataFile(path, list, added);
                   return "committed";
                 } catch (const FileError& e) {
                   if (std::string(e.what()) != "Unable to create file \"" + path + "\"") return e.what();
                 }
                 return ReadFile(path) == raw ? "" : "written";
               }),
            "");
  for (auto& step : undo) step();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReadOnlyInterruptedTest,
    ::testing::Values(
        ReadOnlyCase{"ReadOnlyBindMount",
                     [](const fs::path& folder, std::vector<std::function<void()>>& undo) {
                       const fs::path ro = folder.parent_path() / "ro";
                       fs::create_directory(ro);
                       EXPECT_EQ(::mount(folder.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0);
                       EXPECT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                           << std::strerror(errno);
                       undo.push_back([ro] { ::umount(ro.c_str()); });
                       return (ro / "0-Data.txt").string();
                     },
                     0},
        ReadOnlyCase{"FileWithoutWritePermission",
                     [](const fs::path& folder, std::vector<std::function<void()>>&) {
                       const std::string path = (folder / "0-Data.txt").string();
                       ::chmod(path.c_str(), 0444);
                       return path;
                     },
                     0},
        ReadOnlyCase{"AUserWhoMayOnlyRead",
                     [](const fs::path& folder, std::vector<std::function<void()>>&) {
                       const std::string path = (folder / "0-Data.txt").string();
                       for (fs::path up = folder; up != up.root_path(); up = up.parent_path())
                         fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
                       ::chmod(folder.c_str(), 0755);
                       ::chmod(path.c_str(), 0644);
                       return path;
                     },
                     kStranger}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Other users' temporary files ---

// The owner's temporary files of killed saves, in the group's folder: a
// member's load removes them where the folder allows (no sticky bit), leaves
// them where it does not, and leaves one a running save holds; ListLeftovers
// names what is left.
TEST(OtherUsersTemporariesTest, AreRemovedWhereTheFolderAllowsUnlessHeld) {
  if (!IsRoot()) GTEST_SKIP() << "being another user needs root";
  for (const mode_t mode : {mode_t{02770}, mode_t{03770}}) {
    SCOPED_TRACE(mode == 02770 ? "no sticky bit" : "sticky bit");
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    const std::string path = (shared / "0-Data.txt").string();
    WriteFile(path, kReal);
    ShareWithGroup(shared, path, mode);
    const std::string stale = (shared / ".0-Data.txt.111.tmp").string(),
                      held = (shared / ".0-Data.txt.222.tmp").string();
    EXPECT_EQ(InChild([&] {
                if (!BecomeOwner()) return 4;
                WriteFile(stale, kReal + kReal);
                WriteFile(held, "a save in progress");
                return ::chmod(stale.c_str(), 0600) | ::chmod(held.c_str(), 0600);
              }),
              0);
    LockHolder saving(held, LockStyle::FlockExclusive);
    ASSERT_TRUE(saving.held());
    EXPECT_EQ(As(kMember, kGroup,
                 [&]() -> std::string {
                   EntryList list;
                   LoadDataFile(path, list);
                   std::string found;
                   for (const file::Leftover& l : file::ListLeftovers(path))
                     found += l.name + (l.held ? " held" : "") + (l.owner == kOwner ? " owner's " : " ") +
                              std::to_string(l.size) + ";";
                   return found;
                 }),
              (mode == 02770 ? "" : ".0-Data.txt.111.tmp owner's " + std::to_string(2 * kReal.size()) + ";") +
                  ".0-Data.txt.222.tmp held owner's 18;");
  }
}

}  // namespace
}  // namespace quillmere
