/*
 * Cleans up beside the data file after saves that did not end. It restores the target from the
 * copy of its old content and deletes temporaries that nobody holds. A flock marks a file as in
 * use, so both jobs try for it without waiting and leave the file alone when it is taken.
 */
#include "FileLeftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string>
#include <string_view>

#include "FileRead.h"

namespace quillmere::file {

namespace fs = std::filesystem;

fs::path RewriteCopyOf(const fs::path& path) { return Sibling(path, ".old"); }

bool HasInterruptedRewrite(const fs::path& path) {
  struct stat st {};
  return ::lstat(RewriteCopyOf(path).c_str(), &st) == 0;
}

bool RecoverInterruptedRewrite(const Target& target) {
  const fs::path copy = RewriteCopyOf(target.path);
  Fd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return errno == ENOENT;
  struct stat st {};
  // A running save holds its flock through the rename that turns its temporary into the copy, so
  // that copy is refused here.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  auto old = ReadWhole(fd.get());
  if (!old || !Overwrite(target.fd.get(), std::string_view(old->first.get(), old->second))) return false;
  ::unlink(copy.c_str());
  SyncFolder(copy);
  return true;
}

void RemoveStaleTemporaries(const fs::path& path) noexcept {
  const fs::path dir = FolderOf(path);
  std::string prefix = ".";
  prefix.append(path.filename().string()).append(".");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    // For words.txt the prefix has 11 characters; ".words.txt.tmp" has 14, fewer than prefix and
    // ending together, and is skipped before the subtraction below could wrap.
    if (!name.starts_with(prefix) || !name.ends_with(".tmp") || name.size() <= prefix.size() + 4) continue;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const fs::path stale = dir / std::string(name);
    Fd fd(::open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    // The name is checked under the lock, since it may have come to denote another file after the
    // open.
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        NameDenotes(stale, fd.get()))
      ::unlink(stale.c_str());
  }
  ::closedir(d);
}

}  // namespace quillmere::file
