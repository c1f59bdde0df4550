// StarDict dictionaries: .ifo, .idx or .idx.gz, .dict or .dict.dz, .syn.
#pragma once

#include <cstddef>
#include <string>

#include "EntryList.h"

namespace quillmere::cli {

class EntrySink;
class Progress;

// The first line of every .ifo file.
inline constexpr std::string_view kIfoMagic = "StarDict's dict ifo file";

// Reads the dictionary whose .ifo is `ifoPath` (its companions share its base
// name) into `sink`: each .idx entry and each .syn synonym becomes one entry.
// Fields of type t give the pronunciation; m, g, x and h the description
// (markup reduced to text); other types are left out. Gives the number of
// entries the .ifo declares (wordcount + synwordcount).
//
// Everything is checked before the first entry is added: a missing
// companion, an unknown version, an .idx whose size or entry count disagrees
// with the .ifo, an entry cut short, an article past the end of the .dict, a
// malformed article, corrupt compressed data. Each throws InputError naming
// the file and what is wrong; `sink` is then unchanged.
std::size_t ReadStarDict(const std::string& ifoPath, EntrySink& sink, Progress& progress);

struct ExportCounts {
  std::size_t written = 0;
  std::size_t noHeadword = 0;  // lines without a headword
  std::size_t unfit = 0;       // lines the format cannot hold
};

// Writes the lines with a headword as the dictionary `dir`/`baseName`.ifo,
// .idx and .dict (version 2.4.2, sametypesequence=tm: the pronunciation, then
// the description), the .idx in StarDict's order (ASCII letters folded to
// lower case, ties in byte order). Lines whose headword has 256 bytes or more
// or holds a NUL, and lines whose pronunciation holds a NUL, are left out.
// Each file is replaced whole. Throws InputError when a file cannot be written.
ExportCounts WriteStarDict(const std::string& dir, const std::string& baseName, const std::string& bookName,
                           const EntryList& lines);

// StarDict's order of words: g_ascii_strcasecmp, then strcmp.
bool StarDictLess(std::string_view a, std::string_view b) noexcept;

}  // namespace quillmere::cli
