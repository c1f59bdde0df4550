#include "core/file/FileLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "core/file/FileError.h"
#include "core/file/FileMapping.h"

namespace quillmere::file {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Lock(int fd, LockKind kind, Clock::time_point deadline) noexcept {
  auto tryLock = [fd, kind] {
    if (::flock(fd, (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
        (errno == EWOULDBLOCK || errno == EINTR))
      return false;
    struct flock range {};
    range.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;  // from the start to beyond the end
    int r = ::fcntl(fd, F_OFD_SETLK, &range);
    if (r != 0 && errno == EINVAL) r = ::fcntl(fd, F_SETLK, &range);
    if (r != 0 && (errno == EAGAIN || errno == EACCES || errno == EINTR)) {
      ::flock(fd, LOCK_UN);
      return false;
    }
    return true;
  };
  for (auto pause = 1ms;; pause = std::min<std::chrono::milliseconds>(pause * 2, 50ms)) {
    if (tryLock()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
  }
}

std::optional<fs::path> ResolveLinks(const fs::path& name) {
  fs::path p = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (::lstat(p.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return p;
    struct stat dir {};
    if (::stat(FolderOf(p).c_str(), &dir) != 0) return std::nullopt;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) return std::nullopt;
    const fs::path next(std::string(target, static_cast<std::size_t>(n)));
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return std::nullopt;
}

Target LockTarget(const std::string& fileName, Clock::time_point deadline) {
  const std::string cannotCreate = Quoted("Unable to create file ", fileName);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::optional<fs::path> path = ResolveLinks(fileName);
    if (!path) throw FileError(cannotCreate);
    Target t;
    t.path = std::move(*path);
    // A window's own mapping of the file keeps its lines: this open, its own,
    // would make it copy them all.
    t.ownLeases = FileMapping::StandAside(t.path.c_str());
    t.fd = Fd(::open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!t.fd) {
      if (errno == ENOENT) return t;
      if (errno == ELOOP) continue;  // became a link since: resolve again
      // A reader's lease on the file (a window that maps it) is being given
      // up: the open was refused instead of waiting for that.
      if (errno == EWOULDBLOCK && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --attempt;
        continue;
      }
      throw FileError(cannotCreate);
    }
    // A file without write permission is never replaced, not even by root.
    if (::fstat(t.fd.get(), &t.st) != 0 || !S_ISREG(t.st.st_mode) || (t.st.st_mode & 0222) == 0 ||
        !Lock(t.fd.get(), LockKind::Exclusive, deadline))
      throw FileError(cannotCreate);
    if (!NameDenotes(t.path, t.fd.get())) continue;  // replaced while we waited
    t.exists = true;
    return t;
  }
  throw FileError(cannotCreate);
}

}  // namespace quillmere::file
