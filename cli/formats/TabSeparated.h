// Tab-separated word lists: one entry a line.
#pragma once

#include <cstddef>
#include <string>

#include "cli/formats/StarDict.h"
#include "core/EntryList.h"

namespace quillmere::cli::formats {

// Reads `path`, a UTF-8 text (a leading byte-order mark is dropped) whose
// lines end with LF, CR LF or CR. A line `word<TAB>description` gives an
// entry without pronunciation; `word<TAB>pronunciation<TAB>description` one
// with it (further TABs belong to the description). Empty lines are passed
// over; a line without a TAB is skipped and counted in `noTab`. Backslash
// sequences are kept as they are; a cell that begins with a quote before one
// of = + - @ or another quote loses that quote, which WriteTabbed puts there. Gives the number of non-empty lines.
// Throws InputError for an empty file, a file with NUL bytes or invalid
// UTF-8, one where no line holds a TAB, or one larger than `budget` allows.
std::size_t ReadTabbed(const std::string& path, EntrySink& sink, std::size_t& noTab, ImportBudget& budget);

// Writes `word<TAB>pronunciation<TAB>description` for each line with a
// headword into `path`, replacing it whole with the permission bits `mode`.
// Lines whose headword or pronunciation holds a TAB are left out (counted
// unfit), as they could not be read back. A cell that a spreadsheet would take
// for a formula (one that begins with = + - @) is written after a quote, as
// text, and so is one that begins with a quote before one of those.
ExportCounts WriteTabbed(const std::string& path, const EntryList& lines, mode_t mode);

}  // namespace quillmere::cli::formats
