// dictd databases: .index with .dict or .dict.dz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/FileInput.h"
#include "cli/Progress.h"
#include "cli/formats/Entries.h"

namespace quillmere::cli::formats {

// The value of a number written in dictd's base-64 digits (A-Z a-z 0-9 + /,
// most significant first); false for an empty text, another byte, or a value
// past 2^48.
bool DecodeDictdNumber(std::string_view digits, std::uint64_t& value) noexcept;

// `text` as dictd's tools fold a headword into an index key: letters lower
// case, only letters, digits and spaces kept (runs of white space one space,
// none at the ends). "a thorn in one's flesh/side" gives "a thorn in ones
// fleshside".
std::string DictdKey(std::string_view text);

// Reads the database whose index is `indexPath` (the .dict or .dict.dz shares
// its base name) into `sink`. Entries whose headword begins with "00database"
// or "00-database-" describe the database and are left out. The article's
// first line, when it repeats the headword (FreeDict writes `headword
// /pronunciation/ ...` there), gives the pronunciation and is not repeated
// in the description; the headword printed there, when it folds to the
// index's key (DictdKey), is the entry's headword, since the key lost its
// case, punctuation and marks. An index line's fourth field, the headword as
// written, comes first. Gives the number of index entries that are words.
//
// Everything is checked before the first entry is added; a malformed index
// line, an article past the end of the .dict (of which only the bytes the
// articles take are decompressed), corrupt compressed data, a missing
// companion, one (or, unless the user `named` it, the .index) that leads
// outside the index's folder through a link, or more than `budget` allows
// (what is decompressed, and each entry's line, counted as its headword and
// whole article) throws InputError naming the file, `sink` unchanged.
std::size_t ReadDictd(const std::string& indexPath, bool named, EntrySink& sink, Progress& progress,
                      ImportBudget& budget);

}  // namespace quillmere::cli::formats
