// Searching every entry line for a fragment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/EntryList.h"

namespace quillmere {

// True when `text` is not empty and holds only the ASCII letters A-Z, a-z.
bool IsAsciiLettersOnly(std::string_view text) noexcept;

// Indexes of the lines that contain `query` as a run of bytes, in order; each
// line once. A query of ASCII letters only matches regardless of ASCII case;
// any other query matches byte for byte. An empty query matches nothing.
std::vector<std::size_t> FindMatchingLines(std::string_view query, const EntryList& lines);

// The text of a description search result, the one definition of it: for
// each match, "Match Number: " and its number (from 1), "####################",
// the line as stored, and two empty lines. The window shows it line by line;
// Text() gives it whole, every line followed by CR LF. Holds the lines (a
// shared copy) and the indexes of the matches.
class SearchResultText {
 public:
  // Each match fills this many lines of the text.
  static constexpr std::size_t kLinesPerMatch = 5;

  SearchResultText(EntryList lines, std::vector<std::size_t> matches) noexcept
      : lines_(std::move(lines)), matches_(std::move(matches)) {}

  std::size_t matchCount() const noexcept { return matches_.size(); }
  std::size_t lineCount() const noexcept { return matches_.size() * kLinesPerMatch; }
  // Line i (< lineCount()) without its line break.
  std::string Line(std::size_t i) const;
  std::string Text() const;

 private:
  // Line `part` of a match's block: fixed or stored bytes, then the match's
  // number when `numbered`.
  struct Piece {
    std::string_view bytes;
    bool numbered;
  };
  Piece PieceOf(std::size_t match, std::size_t part) const noexcept;

  EntryList lines_;
  std::vector<std::size_t> matches_;
};

struct SearchResult {
  std::string text;
  std::int64_t count = 0;
};

// The description search: the result text and the number of matching lines.
SearchResult SearchDescriptions(std::string_view query, const EntryList& lines);

}  // namespace quillmere
