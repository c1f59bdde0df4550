// Replacing the data file so that a crash at any moment leaves one whole
// version, with its owner, mode and extended attributes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FileBasics.h"
#include "FileLocks.h"
#include "FileSnapshot.h"

namespace quillmere::file {

// Names a temporary file for RemoveTemporariesNow for as long as it lives
// (a few at once; further ones are not named).
class TemporaryName {
 public:
  TemporaryName() noexcept = default;
  explicit TemporaryName(const std::string& path) noexcept;
  ~TemporaryName();
  TemporaryName(TemporaryName&& other) noexcept;
  TemporaryName& operator=(TemporaryName&& other) noexcept;

 private:
  int slot_ = -1;
};

// Removes every temporary file that a TemporaryName names. Only unlink(2) is
// called: a signal handler may call it (SIGINT, SIGTERM), so that an
// interrupted save leaves nothing behind.
void RemoveTemporariesNow() noexcept;

// A new, empty file ".<name>.<n>.tmp" beside `path`, readable by its owner
// only and held under a flock for as long as it is open, so that
// RemoveStaleTemporaries leaves it alone; named for RemoveTemporariesNow.
// Nothing when none can be created.
struct Temporary {
  Fd fd;
  std::filesystem::path path;
  TemporaryName name;
};
std::optional<Temporary> CreateTemporary(const std::filesystem::path& path);

enum class ReplaceOutcome {
  Done,
  Raced,    // another program replaced or created the file meanwhile: start again
  Changed,  // another program wrote the file since `snapshot`: nothing was written
  // The file was replaced, but another program was writing the old one at
  // that moment: what it wrote is in the old file, still open at target.fd.
  Superseded,
};

// Makes `text` the whole content of the locked target.
//
// The text goes to a new temporary file beside it, created exclusively and
// readable by its owner only, which takes the old file's owner, group, mode
// and extended attributes (ACLs among them) before any byte is written, is
// synced, and is renamed over the old file. Where the old file's identity
// cannot be given to a new file (another user's file), the file is rewritten
// in place instead (RewriteInPlace), keeping its old content inside it until
// the new one is on disk. A missing target is created with the mode of a new
// file, never over a file that appeared meanwhile. With `snapshot` (what was
// read of the target), the target must still hold it last before its content
// is replaced (Unchanged), and is checked again right after a rename. Throws
// FileError `Unable to create file "<fileName>"` or `Stream write error`; the
// old content is kept then.
ReplaceOutcome Replace(const Target& target, std::string_view text, const std::string& fileName,
                       const Snapshot* snapshot = nullptr);

// Writes `text` to a new file "<name>.backup-<date>-<time>" beside the locked
// target (a number added when that exists), no more readable than the target,
// synced, and gives its path. Throws FileError `Unable to create file
// "<backup>"` when it cannot be written whole; nothing is left then.
std::filesystem::path SaveBeside(const Target& target, std::string_view text);

}  // namespace quillmere::file
