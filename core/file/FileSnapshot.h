// Reading the data file's content at a moment when nothing was writing it,
// and telling later whether it is still that content. Programs that take no
// lock (an editor that saves in place) are seen by their traces: a size,
// modification time or change time that moved, a file that shrank while being
// read, or one just written that stops in the middle of a line.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/file/FileJournal.h"
#include "core/file/FileMapping.h"
#include "core/file/FileRead.h"

namespace quillmere::file {

struct Snapshot {
  Buffer text;                                // the bytes read, unless
  std::shared_ptr<const FileMapping> mapped;  // they are mapped
  struct stat st {};                          // the file as it was read
  std::optional<JournalView> journal;         // the file held an interrupted rewrite, read as this view
  std::uint64_t sum = 0;                      // checksum of all the file's bytes, when it is small

  std::string_view bytes() const noexcept {
    return mapped ? mapped->bytes() : std::string_view(text.first.get(), text.second);
  }
};

// Files from this size on are mapped by ReadAtRest when asked to map.
inline constexpr std::uint64_t kMapFrom = 4 << 20;

// Files up to this size are compared byte for byte (by checksum) by
// Unchanged: a change within the file system's time granularity leaves their
// size and times as they were.
inline constexpr std::uint64_t kCompareBytesUpTo = 1 << 20;

struct ReadOptions {
  std::uint64_t knownSize = 0;    // the bytes the caller last saw in the file
  bool map = false;               // whether a large file is mapped
  PreadFunction read = &::pread;  // reads the bytes that are not mapped
};

// Reads the content of the regular file open at `fd` (named `fileName`), as
// a view of an interrupted rewrite if it holds one. The read is repeated,
// with short pauses, while the file changes under it, or while it was
// modified within the last second and looks like a save in progress (empty,
// ending inside a line, or shorter than the `knownSize` bytes the caller last
// saw there), for up to about two seconds; a file still so then is taken as
// it is. With `map`, a file of kMapFrom bytes or more without an interrupted
// rewrite is mapped (FileMapping) where it can be. Throws FileError `Unable
// to open file "<fileName>"` when a read fails, and with ": another program
// kept changing it" when it never held still.
Snapshot ReadAtRest(int fd, const std::string& fileName, const ReadOptions& options = {});

// Whether the file open at `fd` still holds what `snapshot` read: the same
// size, modification and change times, and for a small file the same bytes.
// With `unlinked` (the file was just renamed over, which sets its change
// time), the change time is not compared.
bool Unchanged(int fd, const Snapshot& snapshot, bool unlinked = false);

}  // namespace quillmere::file
