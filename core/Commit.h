// Adding lines to the data file without losing what another writer put there.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "DataFile.h"
#include "EntryList.h"

namespace quillmere {

enum class Duplicates {
  Keep,  // every added line is written as often as it was added
  Skip,  // an added line the file already holds, or that came earlier, is left out
};

// Asked whether to go on when the file holds far fewer lines than this
// program knew (FarFewerLines): gets the file's line count and the known one.
using ShrinkQuestion = std::function<bool(std::size_t fileLines, std::size_t knownLines)>;

struct CommitOptions {
  Duplicates duplicates = Duplicates::Keep;
  // How long to wait for another writer's lock before giving up.
  std::chrono::milliseconds lockWait{5000};
  // Reads and merges as a load reads, under a shared lock, and writes and
  // repairs nothing: also where nothing may be written.
  bool dryRun = false;
  // Called under the lock, before anything is written, when the file holds
  // far fewer lines than `known`; false cancels the commit. When it is not
  // set the commit goes on. Either way, going on keeps `known` in a backup
  // beside the file first.
  ShrinkQuestion confirmShrink = {};
  // With Duplicates::Skip: when the file exists and holds every line of
  // `added` already, it is left as it is, not written again.
  bool keepWhenNothingAdded = false;
};

struct CommitResult {
  EntryList written;         // the dictionary as written, in EntryLess order
  std::size_t added = 0;     // lines of `added` in `written`
  std::size_t present = 0;   // lines of `added` left out (Duplicates::Skip)
  bool fileChanged = false;  // the file no longer held `known`: its lines were merged
  bool cancelled = false;    // confirmShrink said no: nothing was written
  std::string backup;        // where `known` was kept because the file had shrunk far
  FileNotes notes;           // for the user: what was found beside or inside the file
};

// Whether a file of `fileLines` lines holds far fewer than the `knownLines`
// this program read: more than 100 lines gone, and fewer than a tenth left.
bool FarFewerLines(std::size_t fileLines, std::size_t knownLines) noexcept;

// Writes `added` into the dictionary `fileName`, sorted with everything else.
//
// Under an exclusive lock on the file (flock and an fcntl record lock, waiting
// up to options.lockWait), first finishes or undoes an interrupted in-place
// rewrite it holds (not in a dry run), then reads the file again, at rest
// (ReadAtRest). The new dictionary is its current lines plus `added`, in
// EntryLess order; when the file does not exist, `known` (the lines this
// program last read or wrote) plus `added`. When the file still holds exactly
// `known`, the result is byte for byte what sorting `known` and `added`
// gives. When the file holds far fewer lines than `known` (FarFewerLines),
// options.confirmShrink decides, and `known` is kept in a backup beside the
// file (SaveBeside) before the commit goes on. The file is then replaced
// through SaveDataFile's safe path; when it was changed meanwhile by a
// program that took no lock (Unchanged, asked last before the replacement),
// it is read and merged again, up to 20 times.
//
// Throws FileError: `Unable to create file "<fileName>"` when the lock is not
// had in time or the file cannot be replaced, with ": another program kept
// changing it" when it never held still; `Unable to open file "<fileName>"`
// when it cannot be read again; `Stream write error` when the text could not
// be written whole; `Unable to create file "<backup>"` when the backup cannot
// be written. The file is unchanged after a failure.
CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string_view> added, const CommitOptions& options = {});
CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known, std::span<const std::string> added,
                              const CommitOptions& options = {});

}  // namespace quillmere
