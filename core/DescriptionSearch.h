// Searching every entry line for a fragment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "EntryList.h"

namespace quillmere {

// True when `text` is not empty and holds only the ASCII letters A-Z, a-z.
bool IsAsciiLettersOnly(std::string_view text) noexcept;

// Indexes of the lines that contain `query` as a run of bytes, in order; each
// line once. A query of ASCII letters only matches regardless of ASCII case;
// any other query matches byte for byte. An empty query matches nothing.
std::vector<std::size_t> FindMatchingLines(std::string_view query, const EntryList& lines);

// The result text of the matches: for each, "Match Number: " and its number
// (from 1), "####################", the line as stored, and two empty lines,
// every line followed by CR LF.
std::string FormatSearchResult(const std::vector<std::size_t>& matches, const EntryList& lines);

// Each match fills this many lines of the result text.
inline constexpr std::size_t kLinesPerMatch = 5;

// Line i (< matches.size() * kLinesPerMatch) of the result text, without its
// line break.
std::string ResultLine(const std::vector<std::size_t>& matches, const EntryList& lines, std::size_t i);

struct SearchResult {
  std::string text;
  std::int64_t count = 0;
};

// The description search: the result text and the number of matching lines.
SearchResult SearchDescriptions(std::string_view query, const EntryList& lines);

}  // namespace quillmere
