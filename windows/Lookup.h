// A word looked up in the dictionary, and what is offered for a word that no
// headword is.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "core/WordList.h"

namespace quillmere::windows {
class Dictionary;

// A headword offered for a word, and why (the suggestion engine's reason).
struct Suggested {
  std::size_t line;
  std::string_view reason;
};

// Whether the user knows a headword (looked it up or marked it before).
using KnownWord = std::function<bool(std::string_view headword)>;

struct LookupResult {
  std::size_t entry = quillmere::kNone;  // the headword equal to the word
  std::vector<Suggested> suggestions;    // when there is none
};

// The first headword equal to `word`, wherever its line stands in the list,
// or kNone.
std::size_t FindHeadword(const quillmere::WordList& words, std::string_view word);

// The first headword equal to `word` (FindHeadword); the suggestions for it
// when there is none.
LookupResult LookUp(const Dictionary& dictionary, std::string_view word, const KnownWord& known = {});

// The headwords offered for a word that no headword is, at most `max`, best
// first: the suggestion engine's, once the dictionary has its index (among
// those that tie, the ones `known` knows first), then the prefix selection:
// the first headword that begins with the longest beginning of `word`, in
// whole characters, that any headword begins with, and the ones after it
// that begin with it too, when that beginning is at least two characters and
// a third of the word (a shorter one is a coincidence, not a likeness).
std::vector<Suggested> Suggestions(const Dictionary& dictionary, std::string_view word, std::size_t max = 8,
                                   const KnownWord& known = {});

}  // namespace quillmere::windows
