// The description search against a plain scan of every line.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DescriptionSearch.h"
#include "core/EntryList.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

bool ReferenceLettersOnly(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ReferenceContains(std::string_view line, std::string_view query) {
  if (query.empty()) return false;
  if (ReferenceLettersOnly(query)) return Upper(line).find(Upper(query)) != std::string::npos;
  return line.find(query) != std::string_view::npos;
}

// The pieces of `text` between CR and LF bytes, in a buffer of their size.
EntryList ExactList(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t bytes = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    pieces.push_back(text.substr(start, end - start));
    bytes += end - start;
    if (end == text.size()) break;
    start = end + 1;
  }
  EntryList::Builder b(pieces.size(), bytes);
  for (const std::string_view piece : pieces) b.Add(piece);
  return std::move(b).Finish();
}

void CheckSearch(FuzzedDataProvider& in) {
  const int queryFrom = in.ConsumeIntegralInRange(0, 2);
  const bool fromText = in.ConsumeBool();
  const bool flipCase = in.ConsumeBool();
  std::string query = in.ConsumeRandomLengthString(48);
  // Lines read from a file hold no CR or LF and fill a buffer of exactly
  // their size, so a read past the end is caught; lines added in memory may
  // hold anything.
  const EntryList lines =
      fromText ? ExactList(in.ConsumeRemainingBytesAsString()) : EntryList::FromLines(ConsumeStrings(in, 64));

  // A piece of a line finds something far more often than random bytes.
  if (queryFrom > 0 && !lines.empty()) {
    const std::string_view line = lines[query.size() % lines.size()];
    const std::size_t at = line.empty() ? 0 : (query.size() * 7) % line.size();
    query = std::string(line.substr(at, queryFrom == 1 ? query.size() % 9 + 1 : query.size()));
  }
  if (flipCase)
    for (char& c : query)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) c = static_cast<char>(c ^ 0x20);

  FUZZ_CHECK(IsAsciiLettersOnly(query) == ReferenceLettersOnly(query));

  std::vector<std::size_t> expected;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!ReferenceContains(lines[i], query)) continue;
    expected.push_back(i);
    text += "Match Number: " + std::to_string(expected.size()) + "\r\n####################\r\n";
    text.append(lines[i]).append("\r\n\r\n\r\n");
  }
  FUZZ_CHECK(FindMatchingLines(query, lines) == expected);
  const SearchResult result = SearchDescriptions(query, lines);
  FUZZ_CHECK(result.count == static_cast<std::int64_t>(expected.size()));
  FUZZ_CHECK(result.text == text);
  // The window shows the same text line by line.
  const SearchResultText shown(lines, expected);
  std::string joined;
  for (std::size_t i = 0; i < shown.lineCount(); ++i) joined += shown.Line(i) + "\r\n";
  FUZZ_CHECK(joined == text);
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckSearch(in);
  return 0;
}
