// Replacing the data file so that a crash at any moment leaves one whole
// version, with its owner, mode and extended attributes.
#pragma once

#include <string>
#include <string_view>

#include "FileLocks.h"

namespace quillmere::file {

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

}  // namespace quillmere::file
