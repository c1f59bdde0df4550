// Locks that other programs see, and links followed only where the kernel
// would follow them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/file/FileBasics.h"

namespace quillmere::file {

enum class LockKind { Shared, Exclusive };

// Takes a flock and an fcntl record lock of `kind` on `fd`, retrying until
// `deadline`. False when another holder still conflicts then. A file system
// without one of the two lock kinds is locked with the other.
bool Lock(int fd, LockKind kind, Clock::time_point deadline) noexcept;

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
  // This program's own leases on the file, let go while it is open for
  // writing (FileMapping::StandAside); first, so they come back after `fd`
  // is closed.
  std::shared_ptr<const void> ownLeases;
  std::filesystem::path path;  // links resolved
  Fd fd;                       // open read-write when `exists`
  struct stat st {};
  bool exists = false;
};

// Locks the data file `fileName` for replacing it: resolves its links, opens
// the file they end at without following a link there (this program's own
// leases on it are let go first, not broken), and locks it, waiting
// until `deadline`; then checks that the name still denotes the locked file,
// else starts again. Throws FileError `Unable to create file "<fileName>"`
// when it is not a writable regular file, a link may not be followed, or the
// lock is not had in time.
Target LockTarget(const std::string& fileName, Clock::time_point deadline);

}  // namespace quillmere::file
