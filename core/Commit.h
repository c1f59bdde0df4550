// Adding lines to the data file without losing what another writer put there.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "EntryList.h"

namespace quillmere {

enum class Duplicates {
  Keep,  // every added line is written as often as it was added
  Skip,  // an added line the file already holds, or that came earlier, is left out
};

struct CommitOptions {
  Duplicates duplicates = Duplicates::Keep;
  // How long to wait for another writer's lock before giving up.
  std::chrono::milliseconds lockWait{5000};
  // Reads and merges under the lock but writes nothing.
  bool dryRun = false;
};

struct CommitResult {
  EntryList written;         // the dictionary as written, in EntryLess order
  std::size_t added = 0;     // lines of `added` in `written`
  std::size_t present = 0;   // lines of `added` left out (Duplicates::Skip)
  bool fileChanged = false;  // the file no longer held `known`: its lines were merged
};

// Writes `added` into the dictionary `fileName`, sorted with everything else.
//
// Under an exclusive lock on the file (flock and an fcntl record lock, waiting
// up to options.lockWait), reads the file again. The new dictionary is its
// current lines plus `added`, in EntryLess order; when the file does not
// exist, `known` (the lines this program last read or wrote) plus `added`.
// When the file still holds exactly `known`, the result is byte for byte what
// sorting `known` and `added` gives. The file is then replaced through
// SaveDataFile's safe path.
//
// Throws FileError: `Unable to create file "<fileName>"` when the lock is not
// had in time or the file cannot be replaced, `Unable to open file
// "<fileName>"` when it cannot be read again, `Stream write error` when the
// text could not be written whole. The file is unchanged after a failure.
CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string_view> added, const CommitOptions& options = {});
CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string> added, const CommitOptions& options = {});

}  // namespace quillmere
