// The dictionary's vote among the readings of a word: a reading that is a
// headword, or an inflected form of one, is preferred to a likelier reading
// that is neither.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "find/SuggestionIndex.h"
#include "ocr/TextReader.h"

namespace quillmere::ocr {

// The headwords a reading is matched against.
class Vocabulary {
 public:
  virtual ~Vocabulary() = default;
  // As SuggestionIndex::Suggest; `Suggestion::line` indexes Headword().
  virtual std::vector<find::Suggestion> Suggest(std::string_view text, std::size_t max) const = 0;
  virtual std::string_view Headword(std::size_t line) const = 0;
};

struct VotedWord {
  std::string text;                           // the reading chosen
  std::vector<find::Suggestion> suggestions;  // for it, best first
};

// Chooses among `readings` (of one word, cheapest first; those of several
// reads of it may be put together) and gives at most `max` suggestions: the
// headwords that readings are, or are inflected forms of, cheapest first,
// then the suggestions for the reading chosen, then those for the cheapest.
VotedWord Vote(const std::vector<Reading>& readings, const Vocabulary& vocabulary, std::size_t max);

}  // namespace quillmere::ocr
