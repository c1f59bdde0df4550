// Replacing the data file so that a crash at any moment leaves one whole
// version, with its owner, mode and extended attributes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file/FileBasics.h"
#include "core/file/FileLocks.h"
#include "core/file/FileSnapshot.h"
#include "core/file/FileVersions.h"
#include "core/file/WholeFile.h"

namespace quillmere::file {

enum class ReplaceOutcome {
  Done,
  Raced,    // another program replaced or created the file meanwhile: start again
  Changed,  // another program wrote the file since `snapshot`: nothing was written
  // The file was replaced, but another program was writing the old one at
  // that moment: what it wrote is in the old file, still open at target.fd.
  Superseded,
  // Rewritten in place (or about to be), but another program wrote the file
  // at the same time: it may hold neither text whole, and is to be read
  // again once at rest, and merged with `text`.
  Mixed,
};

// Where a save keeps the file it replaces, and what it kept.
struct Keeping {
  VersionStore& store;
  // The state of the replaced file, as the save read it (its kind Replaced),
  // and the checksums of its lines (LineSums).
  VersionState state;
  std::vector<std::uint64_t> sums;
  std::optional<Version> kept;  // set once kept
};

// How the file the save read, `bytes` with the state `st`, is kept in `store`.
Keeping KeepingOf(VersionStore& store, std::string_view bytes, const struct stat& st);

// Makes `text` the whole content of the locked target.
//
// The text goes to a new temporary file beside it, created exclusively and
// readable by its owner only, which takes the old file's owner, group, mode
// and extended attributes (ACLs among them) before any byte is written, is
// synced, and is renamed over the old file. Where the old file's identity
// cannot be given to a new file (another user's file), or no new file may be
// made in its folder, the file is rewritten in place instead
// (RewriteInPlace), keeping its old content inside it until the new one is
// on disk, and checked afterwards to hold exactly `text`. A missing target is
// created with the mode of a new file, never over a file that appeared
// meanwhile. With `snapshot` (what was read of the target), the target must
// still hold it last before its content is replaced (Unchanged), and is
// checked again right after a rename.
//
// With `keep`, what the save replaces is kept in its store: the new file is
// exchanged with whatever is at the name at that moment (RENAME_EXCHANGE),
// and that file, the target or another program's, is moved into the store
// (a Foreign version when it is not the target); an in-place rewrite first
// keeps a copy of the old content. Without `keep` the old file is removed.
//
// Throws FileError `Unable to create file "<fileName>"` or `Stream write
// error`; the old content is kept then.
ReplaceOutcome Replace(const Target& target, std::string_view text, const std::string& fileName,
                       const Snapshot* snapshot = nullptr, Keeping* keep = nullptr);

// Whether `path` and `other` name the same file, through links (symbolic or
// hard); false when either does not exist.
bool SameFileAs(const std::filesystem::path& path, const std::filesystem::path& other) noexcept;

}  // namespace quillmere::file
