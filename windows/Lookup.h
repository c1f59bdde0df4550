// A word looked up in the word list, and what is offered for a word that no
// headword is.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "WordList.h"

struct LookupResult {
  std::size_t entry = quillmere::kNone;  // the headword equal to the word
  std::vector<std::size_t> suggestions;  // when there is none
};

// The first headword equal to `word` among those that begin with it, in list
// order; the suggestions for it when there is none.
LookupResult LookUp(const quillmere::WordList& words, std::string_view word);

// The headwords offered for a word that no headword is, at most `max`, best
// first. For now the prefix selection: the first headword that begins with
// the longest beginning of `word` (whole characters) that any headword begins
// with, and the ones after it that begin with it too.
std::vector<std::size_t> Suggestions(const quillmere::WordList& words, std::string_view word, std::size_t max = 8);
