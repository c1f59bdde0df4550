#include "FileSave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <stdio.h>

#include "FileError.h"
#include "FileIdentity.h"
#include "FileLeftovers.h"
#include "FileRead.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;

std::string CreateError(const std::string& fileName) { return Quoted("Unable to create file ", fileName); }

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
