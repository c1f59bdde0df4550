// The file system steps below loading, saving and committing the data file:
// locks that other programs see, links followed only where the kernel would
// follow them, whole-file reads that fail loudly, and replacing a file so
// that a crash at any moment leaves one whole version with its owner, mode
// and extended attributes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere::file {

using Clock = std::chrono::steady_clock;

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded.
  bool Close() noexcept;

 private:
  int fd_;
};

// The function every read of a data file goes through; tests replace it to
// make reads fail.
using PreadFunction = ssize_t (*)(int fd, void* to, std::size_t length, off_t offset);
void SetPread(PreadFunction f) noexcept;

// Reads the whole regular file open at `fd`, however it grows meanwhile.
// Gives nullopt when a read fails.
std::optional<std::pair<std::unique_ptr<char[]>, std::size_t>> ReadWhole(int fd);

enum class LockKind { Shared, Exclusive };

// Takes a flock and an fcntl record lock of `kind` on `fd`, retrying until
// `deadline`. False when another holder still conflicts then. A file system
// without one of the two lock kinds is locked with the other.
bool Lock(int fd, LockKind kind, Clock::time_point deadline) noexcept;

// Opens the data file `fileName` for reading and holds a shared lock on it
// (waiting until `deadline`), as LoadDataFile reads it: first removes the
// temporaries crashed saves left and undoes an interrupted in-place rewrite;
// checks that the name still denotes the locked file. Gives an empty Fd when
// nothing of that name exists or it is a folder. Throws FileError `Unable to
// open file "<fileName>"` when it cannot be opened or locked in time, or is
// not a regular file (a FIFO, a device, a socket): nothing is read then.
Fd OpenForReading(const std::string& fileName, Clock::time_point deadline);

// Where `name` leads through its chain of symbolic links. A link is followed
// only where the kernel's protected_symlinks rule follows it: in a sticky,
// world-writable folder only a link owned by this user or by the folder's
// owner. Gives nullopt for a link that may not be followed, a loop or an
// unreadable link. The result is `name` itself when it is no link, and may
// not exist.
std::optional<std::filesystem::path> ResolveLinks(const std::filesystem::path& name);

// The data file, opened for writing and locked exclusively, or the note that
// nothing of its name exists.
struct Target {
  std::filesystem::path path;  // links resolved
  Fd fd;                       // open read-write when `exists`
  struct stat st {};
  bool exists = false;
};

// Locks the data file `fileName` for replacing it: resolves its links, opens
// the file they end at without following a link there, and locks it, waiting
// until `deadline`; then checks that the name still denotes the locked file,
// else starts again. Throws FileError `Unable to create file "<fileName>"`
// when it is not a writable regular file, a link may not be followed, or the
// lock is not had in time.
Target LockTarget(const std::string& fileName, Clock::time_point deadline);

// Restores the data file from the copy an interrupted in-place rewrite left
// beside it, if any; the target must be locked. False when such a copy exists
// but could not be put back.
bool RecoverInterruptedRewrite(const Target& target);

// Whether an in-place rewrite of `path` left its copy behind.
bool HasInterruptedRewrite(const std::filesystem::path& path);

// Removes the temporary files (".<name>.<n>.tmp") beside `path` that no
// process holds.
void RemoveStaleTemporaries(const std::filesystem::path& path) noexcept;

enum class ReplaceOutcome {
  Done,
  Raced,  // another program replaced or created the file meanwhile: start again
};

// Makes `text` the whole content of the locked target.
//
// The text goes to a new temporary file beside it, created exclusively and
// readable by its owner only, which takes the old file's owner, group, mode
// and extended attributes (ACLs among them) before any byte is written, is
// synced, and is renamed over the old file. Where the old file's identity
// cannot be given to a new file (another user's file), the file
// is rewritten in place instead, after a whole, synced copy of its old
// content was put beside it; the copy goes when the rewrite is synced. A
// missing target is created with the mode of a new file, never over a file
// that appeared meanwhile. Throws FileError `Unable to create file
// "<fileName>"` or `Stream write error`; the old content is kept then.
ReplaceOutcome Replace(const Target& target, std::string_view text, const std::string& fileName);

std::string Quoted(const char* what, const std::string& fileName);

}  // namespace quillmere::file
