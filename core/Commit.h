// Adding lines to the data file without losing what another writer put there.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/DataFile.h"
#include "core/EntryList.h"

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
  // Called before anything is written, when the file holds far fewer lines
  // than `known`, without holding the lock (the file is read again after the
  // answer, and asked about again if its line count changed meanwhile);
  // false cancels the commit. When it is not set the commit goes on. Either
  // way, going on keeps `known` in the file's store of versions first.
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
// gives. Lines that programs wrote into versions an earlier commit replaced,
// after it replaced them, are taken in too (see the store of versions,
// FileVersions.h), with a note. When the file holds far fewer lines than
// `known` (FarFewerLines), options.confirmShrink decides, and `known` is kept
// in the store before the commit goes on. The file is then replaced through
// Replace, which keeps the file it replaces in the store; when it was changed
// meanwhile by a program that took no lock (Unchanged, asked last before the
// replacement), it is read and merged again, up to 20 times, and what such a
// program wrote into the replaced file, or into the file rewritten in place,
// is taken in at once.
//
// Throws FileError: `Unable to create file "<fileName>"` when the lock is not
// had in time or the file cannot be replaced, with ": another program kept
// changing it" when it never held still; `Unable to open file "<fileName>"`
// when it cannot be read again; `Stream write error` when the text could not
// be written whole; `Unable to create file "<version>"` when a version cannot
// be kept. The file is unchanged after a failure.
CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string_view> added, const CommitOptions& options = {});
CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known, std::span<const std::string> added,
                              const CommitOptions& options = {});

// Brings back what programs wrote into versions of `fileName` that commits
// replaced, after they were replaced (an editor that paused in the middle of
// its save): when a kept version changed since its lines were last taken,
// commits nothing new, which takes them in, waiting up to `lockWait` for the
// lock. Cheap when nothing changed. Adds the commit's notes to `notes`, or a
// note naming why the lines could not be brought back yet.
void RecoverReplacedVersions(const std::string& fileName, FileNotes& notes,
                             std::chrono::milliseconds lockWait = kLoadLockWait);

// For a command that only reads: notes, in `notes`, each kept version of
// `fileName` that holds lines a program wrote into it after it was kept,
// which wait to be taken into the dictionary (by the next commit, or
// RecoverReplacedVersions). Never writes the dictionary.
void NoteWaitingVersions(const std::string& fileName, FileNotes& notes);

// What the store of versions of `fileName` holds, for a message about a full
// disk: where it is, how many versions in how many bytes, and how to free
// it. Empty when there is no store.
std::string VersionStoreNote(const std::string& fileName);

}  // namespace quillmere
