// StarDict dictionaries: .ifo, .idx or .idx.gz, .dict or .dict.dz, .syn.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/FileInput.h"
#include "cli/Progress.h"
#include "cli/formats/Entries.h"
#include "core/EntryList.h"
#include "core/WordList.h"

namespace quillmere::cli::formats {

// The first line of every .ifo file.
inline constexpr std::string_view kIfoMagic = "StarDict's dict ifo file";

// Reads the dictionary whose .ifo is `ifoPath` (its companions share its base
// name) into `sink`: each .idx entry and each .syn synonym becomes one entry.
// Fields of type t give the pronunciation; m, g, x and h the description
// (markup reduced to text); other types are left out. In an article without
// sametypesequence, a `t` or `m` field after an `m` field begins another
// entry of the same headword (as WriteStarDict writes several). Gives the number of
// entries the .ifo declares (wordcount + synwordcount).
//
// Everything is checked before the first entry is added: a missing
// companion, a companion (or, unless the user `named` it, the .ifo) that
// leads outside the .ifo's folder through a link, an unknown version, an .idx
// whose size or entry count disagrees with the .ifo (a compressed one is
// decompressed no further than idxfilesize), an entry cut short, an article
// past the end of the .dict (of which only the bytes the articles take are
// decompressed), a malformed article, corrupt compressed data, and what the
// import may take (`budget`: what is decompressed, and each entry's line,
// counted as its headword and whole article). Each throws InputError naming
// the file and what is wrong; `sink` is then unchanged.
std::size_t ReadStarDict(const std::string& ifoPath, bool named, EntrySink& sink, Progress& progress,
                         ImportBudget& budget);

struct ExportCounts {
  std::size_t written = 0;
  std::size_t noHeadword = 0;  // lines without a headword
  std::size_t unfit = 0;       // lines the format cannot hold
  std::size_t merged = 0;      // entries that share their article with others of their headword
  std::size_t mergedInto = 0;  // the articles they share
};

// What the .ifo says about an exported dictionary.
struct StarDictInfo {
  std::string bookName;     // shown as the dictionary's name
  std::string description;  // line breaks become <br>
};

// Whether StarDict can hold the entry: a headword under 256 bytes without a
// NUL, a pronunciation without a NUL, and an article (the pronunciation, a
// NUL, the description) whose size fits the .idx's 32 bits.
bool FitsStarDict(const EntryFields& parts) noexcept;

// Writes the lines with a headword as the dictionary `dir`/`baseName`.ifo,
// .idx and .dict.dz (dictzip, which readers read in pieces; a plain .dict
// when it is too large for dictzip's table), the .idx in StarDict's order
// (ASCII letters folded to lower case, ties in byte order). Entries of one
// headword share one article, in which each keeps its fields: its
// pronunciation as a `t` field when it has one, its description as an `m`
// field. sametypesequence is written only when every article has the same
// fields: `tm` when every entry is alone and has both, `m` when every entry
// is alone and none has a pronunciation. The .ifo has today's date. Lines
// that do not fit (FitsStarDict) are left out and counted. Each file is
// replaced whole, with the permission bits `mode`. Throws InputError when a
// file cannot be written.
ExportCounts WriteStarDict(const std::string& dir, const std::string& baseName, const StarDictInfo& info,
                           const EntryList& lines, mode_t mode);

// StarDict's order of words: g_ascii_strcasecmp, then strcmp.
bool StarDictLess(std::string_view a, std::string_view b) noexcept;

// The parts of that order, for a sort that holds part of each key: eight
// bytes from p (fewer when `n` < 8, zero-padded), 'A'-'Z' folded to lower
// case, as a big-endian number, so that comparing two compares the bytes in
// order; and the folded comparison of a and b from byte `from` on.
std::uint64_t FoldedChunk(const char* p, std::size_t n) noexcept;
int FoldedCompare(std::string_view a, std::string_view b, std::size_t from) noexcept;

}  // namespace quillmere::cli::formats
