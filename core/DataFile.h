// Reading and writing the dictionary data file.
#pragma once

#include <stdexcept>
#include <string>

#include "EntryList.h"

namespace quillmere {

// A failure the user is shown; what() is the exact text to show.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class LoadOutcome { Missing, Empty, Loaded };

// Reads the file `fileName` (resolved against the working directory) into
// `dataList`, which must be empty.
//
// Gives Missing when nothing of that name exists or it is a folder, Empty for
// a file without lines (zero bytes), Loaded otherwise. Throws FileError
// `Unable to open file "<fileName>"` when the file exists but cannot be
// opened, or another process holds a lock on it for writing. A read error
// ends the text where it happened. The file is held under a shared advisory
// lock while it is read.
LoadOutcome LoadDataFile(const std::string& fileName, EntryList& dataList);

// Replaces the content of `fileName` with the lines of `lines`, each followed
// by CR LF.
//
// The text goes to a new file in the same folder, which is flushed to disk and
// then renamed over the old one, so the file holds either its old content or
// the whole new one, whatever happens. A symbolic link is kept and the file it
// points to is replaced; the old file's permission bits are kept. Throws
// FileError `Unable to create file "<fileName>"` when the file cannot be
// written (a folder, a read-only file, a folder that allows no new file,
// another process holding a lock on it), and `Stream write error` when the
// text could not be written whole. The old file is untouched after a failure.
void SaveDataFile(const std::string& fileName, const EntryList& lines);

}  // namespace quillmere
