/*
 * Small POSIX helpers for replacing and checking files by descriptor and by name. They report
 * failure through their result and throw no FileError; SyncFolder reports nothing, so its flush is
 * best effort.
 */
#include "core/file/FileBasics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillmere::file {

namespace fs = std::filesystem;

// fd_ becomes -1 before the close, so a second Close or the destructor cannot close a number that
// has since been reused.
bool Fd::Close() noexcept { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

std::string Quoted(const char* what, const std::string& fileName) { return what + ("\"" + fileName + "\""); }

fs::path FolderOf(const fs::path& path) {
  fs::path dir = path.parent_path();
  // A bare "words.txt" has an empty parent, which open() would refuse.
  return dir.empty() ? fs::path(".") : dir;
}

fs::path Sibling(const fs::path& path, std::string_view suffix) {
  std::string name = ".";
  name.append(path.filename().string()).append(suffix);
  fs::path sibling = path;
  sibling.replace_filename(name);
  return sibling;
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  // Inode numbers are unique only within one device, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NameDenotes(const fs::path& path, int fd) noexcept {
  struct stat byName {
  }, byFd{};
  return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && SameFile(byName, byFd);
}

void SyncFolder(const fs::path& path) noexcept {
  Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

bool WriteAllAt(int fd, std::string_view text, off_t offset) noexcept {
  while (!text.empty()) {
    const ssize_t put = ::pwrite(fd, text.data(), std::min<std::size_t>(text.size(), 1 << 30), offset);
    // A signal before anything was written is no failure; a short write just moves text and offset
    // on for the next round.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
    offset += put;
  }
  return true;
}

}  // namespace quillmere::file
