// Reading and writing the dictionary data file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/EntryList.h"
#include "core/file/FileBasics.h"
#include "core/file/FileError.h"
#include "core/file/FileMapping.h"
#include "core/file/FileRead.h"

namespace quillmere {

enum class LoadOutcome { Missing, Empty, Loaded };

// How long loading and saving wait for another program's lock on the file.
inline constexpr std::chrono::milliseconds kLoadLockWait{2000};
inline constexpr std::chrono::milliseconds kSaveLockWait{5000};

// Notes for the user about a load or a commit that went through: what was
// found beside or inside the file and how it was dealt with.
using FileNotes = std::vector<std::string>;

struct LoadedFile {
  struct stat st {};
  bool rewrite = false;
  std::shared_ptr<const file::FileMapping> mapping;
};
// Line starts kept for a file (by a stored index), and what keeps them.
struct KeptStarts {
  std::span<const std::uint64_t> starts;
  std::shared_ptr<const void> owner;
};
struct MapLarge {
  // The starts kept for the file in the state `st`, if any: a mapped file's
  // lines then start there (EntryList::FromShared) and are not scanned.
  std::function<KeptStarts(const struct stat& st)> keptStarts;
};
struct LoadOptions {
  std::chrono::milliseconds lockWait = kLoadLockWait;
  FileNotes* notes = nullptr;           // told what was found beside or inside the file
  LoadedFile* loaded = nullptr;         // told the file's state as it was read
  const MapLarge* map = nullptr;        // a large file is mapped, not read
  file::PreadFunction read = &::pread;  // reads the bytes that are not mapped
};

// Reads the file `fileName` (resolved against the working directory) into
// `dataList`, which must be empty.
//
// Gives Missing when nothing of that name exists or it is a folder, Empty for
// a file without lines (zero bytes), Loaded otherwise. Throws FileError
// `Unable to open file "<fileName>"` when the file exists but cannot be
// opened, is not a regular file (a FIFO, a device), cannot be read to its end
// (never a shorter dictionary), or another program holds a lock on it for
// writing for longer than `options.lockWait`. The file is read under a shared
// flock and fcntl record lock, at rest (ReadAtRest: a program that writes it
// without a lock is waited for). Temporary files that crashed saves left
// beside it are removed first. Loading never writes the file: one that holds
// an interrupted in-place rewrite is read as the content that rewrite stands
// for, and a note in `options.notes` says so; anything at the name where
// earlier versions kept a recovery copy is never used, and a note names it.
// `options.loaded` is told the file's state as it was read and whether it
// held an interrupted rewrite. With `options.map`, a large file is mapped
// where it can be (FileMapping), not read: the lines are then the page
// cache's pages, and `options.loaded` holds the mapping.
LoadOutcome LoadDataFile(const std::string& fileName, EntryList& dataList, const LoadOptions& options = {});

// Replaces the content of `fileName` with the lines of `lines`, each followed
// by CR LF.
//
// Under an exclusive lock on the file (waiting up to `lockWait`), the text
// goes to a new file in the same folder, which takes the old file's owner,
// group, mode and extended attributes, is flushed to disk and then renamed
// over the old one, so the file holds either its old content or the whole new
// one, whatever happens; where the identity cannot be kept, the file is
// rewritten in place, keeping its old content inside it until the new one is
// on disk; an interrupted rewrite found there is finished or undone first.
// The file replaced is kept in its store of versions (FileVersions.h). A
// symbolic link is kept and the file it points to is replaced, but only where
// the kernel would follow that link. Throws FileError `Unable to create file
// "<fileName>"` when the file cannot be written (a folder, a read-only file, a
// folder that allows no new file, a link that may not be followed, a lock
// held too long), and `Stream write error` when the text could not be written
// whole. The old file is untouched after a failure.
void SaveDataFile(const std::string& fileName, const EntryList& lines,
                  std::chrono::milliseconds lockWait = kSaveLockWait);

namespace file {

// Opens the data file `fileName` for reading and holds a shared lock on it
// (waiting until `deadline`), as LoadDataFile reads it: first removes the
// temporaries crashed saves left, and notes anything at the name of an
// earlier version's recovery copy in `notes`; checks that the name still
// denotes the locked file. Gives an empty Fd when nothing of that name exists
// or it is a folder. Throws FileError `Unable to open file "<fileName>"` when
// it cannot be opened or locked in time, or is not a regular file (a FIFO, a
// device, a socket): nothing is read then.
Fd OpenForReading(const std::string& fileName, Clock::time_point deadline, FileNotes* notes = nullptr);

}  // namespace file

}  // namespace quillmere
