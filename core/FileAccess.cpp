#include "FileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "FileError.h"
#include "Memory.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<PreadFunction> g_pread{&::pread};

std::string CreateError(const std::string& fileName) { return Quoted("Unable to create file ", fileName); }

fs::path FolderOf(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// The copy of the old content an in-place rewrite keeps beside the file.
// ".<name><suffix>" beside `path`.
fs::path Sibling(const fs::path& path, std::string_view suffix) {
  std::string name = ".";
  name.append(path.filename().string()).append(suffix);
  fs::path sibling = path;
  sibling.replace_filename(name);
  return sibling;
}

fs::path RewriteCopyOf(const fs::path& path) { return Sibling(path, ".old"); }

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still what `path` names, without following a link there.
bool NameDenotes(const fs::path& path, int fd) noexcept {
  struct stat byName {}, byFd {};
  return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && SameFile(byName, byFd);
}

// Reads up to `length` bytes at `offset`: fewer when the file ends there,
// -1 when a read fails.
std::ptrdiff_t ReadAt(int fd, char* to, std::size_t length, std::size_t offset) noexcept {
  const PreadFunction read = g_pread.load();
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        read(fd, to + done, std::min<std::size_t>(length - done, 1 << 30), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool WriteAllAt(int fd, std::string_view text, off_t offset) noexcept {
  while (!text.empty()) {
    const ssize_t put = ::pwrite(fd, text.data(), std::min<std::size_t>(text.size(), 1 << 30), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
    offset += put;
  }
  return true;
}

void SyncFolder(const fs::path& path) noexcept {
  Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

// The permission bits a newly created file gets: 0666 less the umask.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 022;
      status >> std::oct >> mask;
      return 0666 & ~static_cast<mode_t>(mask);
    }
  }
  const mode_t mask = ::umask(022);  // no /proc: read it by setting it
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary file beside `path`, held under a flock for as long as it is
// open, so that RemoveStaleTemporaries leaves it alone.
struct Temporary {
  Fd fd;
  fs::path path;
};

std::optional<Temporary> CreateTemporary(const fs::path& path) {
  static std::atomic<unsigned> serial{0};
  std::mt19937_64 rng(static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^ serial.fetch_add(1));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = ".";
    suffix.append(std::to_string(rng() % 1000000000000ULL)).append(".tmp");
    const fs::path tmp = Sibling(path, suffix);
    Fd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // A cleaner may have taken the file between its creation and the lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && NameDenotes(tmp, fd.get())) return Temporary{std::move(fd), tmp};
  }
  return std::nullopt;
}

// Removes the temporary file unless it was renamed away.
class TemporaryGuard {
 public:
  explicit TemporaryGuard(const Temporary& t) : t_(t) {}
  ~TemporaryGuard() {
    if (armed_) ::unlink(t_.path.c_str());
  }
  void Release() noexcept { armed_ = false; }

 private:
  const Temporary& t_;
  bool armed_ = true;
};

std::vector<std::string> XattrNames(int fd) {
  std::vector<char> buf(1024);
  for (;;) {
    const ssize_t n = ::flistxattr(fd, buf.data(), buf.size());
    if (n >= 0) {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); i += names.back().size() + 1)
        names.emplace_back(buf.data() + i);
      return names;
    }
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 4);
  }
}

// Gives the new file `to` the owner, group, mode and extended attributes of
// `from`. False when one of them cannot be given.
bool CopyIdentity(int from, const struct stat& st, int to) {
  struct stat now {};
  if (::fstat(to, &now) != 0) return false;
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(to, st.st_uid, st.st_gid) != 0) return false;
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  const std::vector<std::string> names = XattrNames(from);
  for (const std::string& name : XattrNames(to))  // e.g. a folder's default ACL
    if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(to, name.c_str()) != 0)
      return false;
  std::vector<char> value(256);
  for (const std::string& name : names) {
    ssize_t n;
    while ((n = ::fgetxattr(from, name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE)
      value.resize(value.size() * 4);
    if (n < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) return false;
  }
  return true;
}

// Writes `text` over the content of `fd`, cut to its length, and syncs it.
bool Overwrite(int fd, std::string_view text) noexcept {
  return WriteAllAt(fd, text, 0) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

// Rewrites the target in place, keeping its inode and so its identity. The
// temporary file first receives the old content and becomes the copy beside
// it; a crash at any moment leaves the copy or the file whole.
ReplaceOutcome RewriteInPlace(const Target& target, std::string_view text, Temporary& tmp, TemporaryGuard& guard,
                              const std::string& fileName) {
  auto old = ReadWhole(target.fd.get());
  if (!old) throw FileError(Quoted("Unable to open file ", fileName));
  const std::string_view oldText(old->first.get(), old->second);
  const fs::path copy = RewriteCopyOf(target.path);
  if (::fchmod(tmp.fd.get(), target.st.st_mode & 0777) != 0) throw FileError(CreateError(fileName));
  if (!Overwrite(tmp.fd.get(), oldText)) throw FileError("Stream write error");
  if (::rename(tmp.path.c_str(), copy.c_str()) != 0) throw FileError(CreateError(fileName));
  guard.Release();
  SyncFolder(copy);
  if (!Overwrite(target.fd.get(), text)) {
    // Put the old content back; if even that fails the copy stays for the
    // next load or save to restore.
    if (Overwrite(target.fd.get(), oldText) && ::unlink(copy.c_str()) == 0) SyncFolder(copy);
    throw FileError("Stream write error");
  }
  ::unlink(copy.c_str());
  SyncFolder(copy);
  return ReplaceOutcome::Done;
}

// Puts the new file `tmp` at `path`, where nothing may exist.
ReplaceOutcome CreateAt(const fs::path& tmp, const fs::path& path, const std::string& fileName) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return ReplaceOutcome::Done;
  if (errno == EEXIST) return ReplaceOutcome::Raced;
  if (errno != EINVAL && errno != ENOSYS) throw FileError(CreateError(fileName));
  // A file system without RENAME_NOREPLACE: a hard link fails just as well
  // on an existing name.
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return ReplaceOutcome::Done;
  }
  if (errno == EEXIST) return ReplaceOutcome::Raced;
  if (::rename(tmp.c_str(), path.c_str()) == 0) return ReplaceOutcome::Done;
  throw FileError(CreateError(fileName));
}

}  // namespace

bool Fd::Close() noexcept { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

void SetPread(PreadFunction f) noexcept { g_pread = f ? f : &::pread; }

std::string Quoted(const char* what, const std::string& fileName) { return what + ("\"" + fileName + "\""); }

std::optional<std::pair<std::unique_ptr<char[]>, std::size_t>> ReadWhole(int fd) {
  struct stat st {};
  std::size_t capacity = 64 * 1024;
  // One byte beyond the announced size lets the read see the end at once.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) capacity = static_cast<std::size_t>(st.st_size) + 1;
  auto buf = AllocateBytes(capacity);
  std::size_t size = 0;

  // A large file is read in two halves at once: filling fresh memory costs
  // more than the copy itself, and two cores share that cost.
  constexpr std::size_t kSplitAbove = std::size_t{32} << 20;
  if (capacity > kSplitAbove) {
    const std::size_t announced = capacity - 1, half = announced / 2;
    std::ptrdiff_t second = 0;
    std::thread other([&] { second = ReadAt(fd, buf.get() + half, announced - half, half); });
    const std::ptrdiff_t first = ReadAt(fd, buf.get(), half, 0);
    other.join();
    if (first < 0 || second < 0) return std::nullopt;
    if (static_cast<std::size_t>(first) < half) return std::pair{std::move(buf), static_cast<std::size_t>(first)};
    size = half + static_cast<std::size_t>(second);
    if (size < announced) return std::pair{std::move(buf), size};
  }

  for (;;) {
    if (size == capacity) {  // the file grew while being read
      const std::size_t bigger = capacity + capacity / 2;
      auto next = AllocateBytes(bigger);
      std::memcpy(next.get(), buf.get(), size);
      buf = std::move(next);
      capacity = bigger;
    }
    const std::ptrdiff_t got = ReadAt(fd, buf.get() + size, capacity - size, size);
    if (got < 0) return std::nullopt;
    size += static_cast<std::size_t>(got);
    if (size < capacity) break;
  }
  return std::pair{std::move(buf), size};
}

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
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::optional<fs::path> path = ResolveLinks(fileName);
    if (!path) throw FileError(CreateError(fileName));
    Target t;
    t.path = std::move(*path);
    t.fd = Fd(::open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!t.fd) {
      if (errno == ENOENT) return t;
      if (errno == ELOOP) continue;  // became a link since: resolve again
      throw FileError(CreateError(fileName));
    }
    // A file without write permission is never replaced, not even by root.
    if (::fstat(t.fd.get(), &t.st) != 0 || !S_ISREG(t.st.st_mode) || (t.st.st_mode & 0222) == 0 ||
        !Lock(t.fd.get(), LockKind::Exclusive, deadline))
      throw FileError(CreateError(fileName));
    if (!NameDenotes(t.path, t.fd.get())) continue;  // replaced while we waited
    t.exists = true;
    return t;
  }
  throw FileError(CreateError(fileName));
}

bool HasInterruptedRewrite(const fs::path& path) {
  struct stat st {};
  return ::lstat(RewriteCopyOf(path).c_str(), &st) == 0;
}

bool RecoverInterruptedRewrite(const Target& target) {
  const fs::path copy = RewriteCopyOf(target.path);
  Fd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return errno == ENOENT;
  struct stat st {};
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
    if (!name.starts_with(prefix) || !name.ends_with(".tmp") || name.size() <= prefix.size() + 4) continue;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const fs::path stale = dir / std::string(name);
    Fd fd(::open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        NameDenotes(stale, fd.get()))
      ::unlink(stale.c_str());
  }
  ::closedir(d);
}

ReplaceOutcome Replace(const Target& target, std::string_view text, const std::string& fileName) {
  RemoveStaleTemporaries(target.path);
  std::optional<Temporary> tmp = CreateTemporary(target.path);
  if (!tmp) throw FileError(CreateError(fileName));
  TemporaryGuard guard(*tmp);

  if (target.exists) {
    if (!CopyIdentity(target.fd.get(), target.st, tmp->fd.get()))
      return RewriteInPlace(target, text, *tmp, guard, fileName);
  } else if (::fchmod(tmp->fd.get(), NewFileMode()) != 0) {
    throw FileError(CreateError(fileName));
  }
  if (!WriteAllAt(tmp->fd.get(), text, 0) || ::fsync(tmp->fd.get()) != 0) throw FileError("Stream write error");

  ReplaceOutcome outcome;
  if (!target.exists) {
    outcome = CreateAt(tmp->path, target.path, fileName);
  } else if (!NameDenotes(target.path, target.fd.get())) {
    outcome = ReplaceOutcome::Raced;  // a program that takes no lock replaced it
  } else if (::rename(tmp->path.c_str(), target.path.c_str()) == 0) {
    outcome = ReplaceOutcome::Done;
  } else {
    throw FileError(CreateError(fileName));
  }
  if (outcome == ReplaceOutcome::Done) {
    guard.Release();
    SyncFolder(target.path);
  }
  return outcome;
}

}  // namespace quillmere::file
