// What crashed saves leave beside the data file, and undoing it: temporary
// files of saves that were killed, and the copy of the old content an
// interrupted in-place rewrite keeps.
#pragma once

#include <filesystem>

#include "FileLocks.h"

namespace quillmere::file {

// The copy of the old content an in-place rewrite keeps beside `path`.
std::filesystem::path RewriteCopyOf(const std::filesystem::path& path);

// Restores the data file from the copy an interrupted in-place rewrite left
// beside it, if any; the target must be locked. False when such a copy exists
// but could not be put back.
bool RecoverInterruptedRewrite(const Target& target);

// Whether an in-place rewrite of `path` left its copy behind.
bool HasInterruptedRewrite(const std::filesystem::path& path);

// Removes the temporary files (".<name>.<n>.tmp") beside `path` that no
// process holds.
void RemoveStaleTemporaries(const std::filesystem::path& path) noexcept;

}  // namespace quillmere::file
