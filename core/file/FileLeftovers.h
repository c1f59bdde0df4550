// What crashed saves leave beside the data file: the temporary files of saves
// that were killed, and the recovery copy ".<name>.old" of an earlier
// version's interrupted in-place rewrite, which is never used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::file {

// Removes the temporary files (".<name>.<n>.tmp") beside `path` that no
// process holds under a flock, also another user's where the folder lets this
// user remove them: a temporary this user may not open is known to be free
// from the kernel's list of locks (/proc/locks).
void RemoveStaleTemporaries(const std::filesystem::path& path) noexcept;

// ".<name>.old" beside `path`: a recovery copy this program never writes; one
// found there is told of (OldRecoveryCopyNote), never used.
std::filesystem::path OldRecoveryCopyOf(const std::filesystem::path& path);

// The note for the user when anything is at OldRecoveryCopyOf(path): it is
// not used, whoever put it there.
std::optional<std::string> OldRecoveryCopyNote(const std::filesystem::path& path);

struct Leftover {
  std::string name;  // in the folder of the data file
  uid_t owner = 0;
  std::uint64_t size = 0;
  bool held = false;          // a temporary a running save holds
  bool recoveryCopy = false;  // OldRecoveryCopyOf, else a temporary
};

// What is left beside `path` after RemoveStaleTemporaries: temporaries that
// are held or that this user may not remove, and anything at
// OldRecoveryCopyOf(path).
std::vector<Leftover> ListLeftovers(const std::filesystem::path& path);

}  // namespace quillmere::file
