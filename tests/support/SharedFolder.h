// A folder shared by a group, for tests that save as another user (root
// only), and the dictionaries such tests write.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

#include "core/DataFile.h"
#include "core/file/FileJournal.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quillmere::testing {

// The group, its owner's file, and another member who saves it.
constexpr uid_t kOwner = 4301, kMember = 4302;
constexpr gid_t kGroup = 4300;

inline bool IsRoot() { return ::geteuid() == 0; }

// Makes `folder` shared by the group with `mode` (and reachable), and `file`
// in it the owner's, writable by the group. Needs root.
inline void ShareWithGroup(const std::filesystem::path& folder, const std::string& file, mode_t mode = 02770) {
  namespace fs = std::filesystem;
  for (fs::path up = folder.parent_path(); up != up.root_path(); up = up.parent_path())
    fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(::chown(folder.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  ASSERT_EQ(::chown(file.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
}

inline bool BecomeMember() { return BecomeUser(kMember, kGroup); }
inline bool BecomeOwner() { return BecomeUser(kOwner, kGroup); }

// A dictionary of `lines` lines, each ending with CR LF.
inline std::string BigText(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i)
    text += "শব্দ" + std::to_string(i) + " [ shobdo ]  a word of the dictionary, number " + std::to_string(i) + "\r\n";
  return text;
}

// Whether the file holds the record of an in-place rewrite that was cut short.
inline bool HoldsInterruptedRewrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  const bool found = ::fstat(fd, &st) == 0 && file::FindJournal(fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  return found;
}

// The folder "shared" in `dir`, shared by the group with `mode`, holding the
// owner's file "0-Data.txt", in which another member's in-place save of
// `newText` over `oldText` was killed while its record was in the file (at
// random moments, until one was; `cut` says whether one was in 400 tries).
struct InterruptedSave {
  std::filesystem::path folder;
  std::string path;
  std::string oldText = BigText(3000), newText = BigText(6000);
  bool cut = false;

  explicit InterruptedSave(const TempDir& dir, mode_t mode = 02770)
      : folder(dir.path() / "shared"), path((folder / "0-Data.txt").string()) {
    std::filesystem::create_directory(folder);
    WriteFile(path, oldText);
    ShareWithGroup(folder, path, mode);
    const EntryList next = EntryList::FromText(newText);
    const auto start = std::chrono::steady_clock::now();
    InChild([&] { return BecomeMember() ? (SaveDataFile(path, next), 0) : 4; });
    const auto oneSave =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 rng(std::random_device{}());
    for (int tries = 0; tries < 400 && !cut; ++tries) {
      WriteFile(path, oldText);
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (!BecomeMember()) ::_exit(4);
        for (;;) SaveDataFile(path, next);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (2 * oneSave + 1)));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      cut = HoldsInterruptedRewrite(path);
    }
  }
};

}  // namespace quillmere::testing
