// Finding entries by headword without loading the whole dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataFile.h"

namespace quillmere::cli::commands {

// How a headword matches what is looked up. Canonically equivalent texts
// are always equal (find::NormalKey); with `ignoreCase` letters of either
// case are too.
struct HeadwordMatch {
  bool prefix = false;  // the headword begins with the word
  bool ignoreCase = false;
};

// The lines of the data file `fileName` (without their line breaks) whose
// headword (HeadwordOf) is `word`, or begins with it, as `match` says, in
// file order, at most `limit`. The file is never held whole: an exact
// lookup in a large file reads the lines its cached HeadwordIndex points to,
// checking each against the index; otherwise the file is read in blocks, a
// large one in two halves at once, and a line longer than a block is read
// whole only when it matches. The file is opened as LoadDataFile opens it
// (OpenForReading: under a shared lock, after the leftovers of crashed saves
// are cleaned up), and a file that holds a rewrite cut short is read as the
// content that rewrite stands for, never written; `notes` tells of both. An
// empty word or one holding '[' or a line break matches nothing. Throws
// FileError `Unable to open file "<fileName>"` when the file cannot be
// opened, locked in time or read to its end, or is not a regular file.
//
// Exact lookups that heed case use the index in files larger than
// `indexAbove` bytes.
inline constexpr std::uint64_t kIndexAbove = 4 << 20;
std::vector<std::string> FindHeadwordLines(const std::string& fileName, std::string_view word, HeadwordMatch match,
                                           std::size_t limit, FileNotes* notes = nullptr,
                                           std::uint64_t indexAbove = kIndexAbove);

}  // namespace quillmere::cli::commands
