#include "windows/Lookup.h"

#include <algorithm>

#include "core/ByteText.h"
#include "find/SuggestionIndex.h"
#include "windows/Dictionary.h"

namespace quillmere::windows {
using quillmere::kNone;
using quillmere::WordList;

std::size_t FindHeadword(const WordList& words, std::string_view word) {
  // In a sorted list it stands in the run of those that begin with it; a
  // file edited by hand or appended to can hold it anywhere.
  const std::size_t first = words.FindPrefix(word);
  if (first == kNone) return kNone;
  for (std::size_t i = first; i < words.size() && words[i].starts_with(word); ++i)
    if (words[i] == word) return i;
  return words.Find(word);
}

LookupResult LookUp(const Dictionary& dictionary, std::string_view word, const KnownWord& known) {
  LookupResult result;
  result.entry = FindHeadword(dictionary.words(), word);
  if (result.entry == kNone) result.suggestions = Suggestions(dictionary, word, 8, known);
  return result;
}

std::vector<Suggested> Suggestions(const Dictionary& dictionary, std::string_view word, std::size_t max,
                                   const KnownWord& known) {
  std::vector<Suggested> out;
  const WordList& words = dictionary.words();
  quillmere::find::KnownLine knownLine;
  if (known) knownLine = [&](std::size_t line) { return line < words.size() && known(words[line]); };
  if (const auto& index = dictionary.suggestions())
    for (const quillmere::find::Suggestion& s : index->Suggest(word, max, knownLine))
      if (s.line < words.size()) out.push_back({s.line, quillmere::find::ReasonText(s.reason)});
  // Then the headwords sharing the longest beginning with the word: some
  // headword begins with a beginning of every length up to the longest, so
  // the longest is found by halving.
  const std::size_t characters = CountUtf8Characters(word);
  std::size_t low = 0, high = characters, first = kNone;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    const std::size_t found = words.FindPrefix(word.substr(0, Utf8PrefixLength(word, mid)));
    if (found != kNone) {
      low = mid;
      first = found;
    } else {
      high = mid - 1;
    }
  }
  if (low < 2 || 3 * low < characters) return out;
  const std::string_view prefix = word.substr(0, Utf8PrefixLength(word, low));
  const std::size_t offered = out.size();
  for (std::size_t i = first; i < words.size() && out.size() < max && words[i].starts_with(prefix); ++i) {
    const auto same = [&](const Suggested& s) { return words[s.line] == words[i]; };
    if (std::none_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offered), same))
      out.push_back({i, "beginning"});
  }
  return out;
}

}  // namespace quillmere::windows
