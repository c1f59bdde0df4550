// Base forms of inflected Bengali words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::find {

// The words `form` (compact, canonical) may be an inflection of, most likely
// first, without `form` itself and without repeats: nouns with their
// definite, plural and case endings and an emphatic ই or ও taken off (টি,
// টা, খানা, গুলো, গুলি, রা, দের, কে, তে, এ, এর/ের/র, য়, ও, ই ...); the
// verbal noun (লেখা, আসা, খাওয়া, ঘুমানো) of a finite or non-finite verb form,
// with the vowel changes of the stem (লিখেছে → লেখা, এসেছে → আসা, খেয়েছে →
// খাওয়া). Only candidates: the caller keeps those that are headwords.
std::vector<std::string> BaseCandidates(std::string_view form);

// The same, with how each was reached: `cost` grows with how much of the form
// its ending leaves to chance; `verb` marks a verbal noun of a verb form,
// `shortRoot` one whose root is a single letter (খা, দে, হ).
struct BaseCandidate {
  std::string word;
  int cost;
  bool verb, shortRoot = false;
};
std::vector<BaseCandidate> RankedBases(std::string_view form);

}  // namespace quillmere::find
