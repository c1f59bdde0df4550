// English meanings: how an English word stands in an entry's description.
#pragma once

#include <string>
#include <string_view>

#include "core/ByteText.h"

namespace quillmere::find {

// The query as one English word in lower case (letters, with inner hyphens
// or apostrophes), or empty when it is not one.
std::string EnglishWord(std::string_view query);

// How `word` (an EnglishWord) stands in `description`, best first: 0 the
// first gloss is the word, 1 another gloss is, 2 the first gloss holds it,
// 3 the description holds it elsewhere, as a whole word, ignoring case; -1
// not at all. Glosses are separated by ';' or ','; a gloss is the word
// when only "to", "a", "an" or "the" and parenthesised text stand beside it.
int MeaningTier(std::string_view description, std::string_view word) noexcept;

// Calls f(word, first) for each gloss of `description` that is one word
// (as MeaningTier reads it), in lower case; `first` for the first gloss.
template <typename F>
void ForEachOneWordGloss(std::string_view description, F&& f);

// Calls f(word) for each whole word of ASCII letters in `text`, in lower
// case (a run of letters next to a digit or a non-ASCII byte is no word).
template <typename F>
void ForEachEnglishWord(std::string_view text, F&& f);

// The gloss `g` without parenthesised text and a leading "to", "a", "an" or
// "the", trimmed, when it is one word; empty otherwise.
std::string_view GlossWord(std::string_view g, std::string& scratch);

template <typename F>
void ForEachOneWordGloss(std::string_view description, F&& f) {
  std::string scratch;
  bool first = true;
  while (!description.empty()) {
    const std::size_t end = description.find_first_of(";,");
    const std::string_view g = description.substr(0, end);
    if (const std::string_view w = GlossWord(g, scratch); !w.empty()) f(w, first);
    first = false;
    if (end == std::string_view::npos) break;
    description.remove_prefix(end + 1);
  }
}

template <typename F>
void ForEachEnglishWord(std::string_view text, F&& f) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto wordByte = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || !IsAscii(static_cast<unsigned char>(c));
  };
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    if (!wordByte(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool english = true;
    for (; end < text.size() && wordByte(text[end]); ++end) english = english && letter(text[end]);
    if (english) {
      word.assign(text.substr(i, end - i));
      for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      f(std::string_view(word));
    }
    i = end;
  }
}

}  // namespace quillmere::find
