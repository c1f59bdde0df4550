#include "core/handover/SelectedWord.h"

#include <cstdint>
#include <utility>

#include "core/ByteText.h"

namespace quillmere::handover {
namespace {

// Whether c may stand inside a word; hyphen and apostrophe only between
// letters (see InnerOnly).
bool InWord(char32_t c) noexcept {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '\'' ||
           c == '_';
  }
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xB2 && c <= 0xB3) || c == 0xB9;
  if (c == 0x0964 || c == 0x0965) return false;                       // dandas
  if (c >= 0x2000 && c <= 0x206F) return c == 0x200C || c == 0x200D;  // spaces, punctuation; keep the joiners
  if (c >= 0x3000 && c <= 0x303F) return false;                       // CJK spaces and punctuation
  return c != 0xFEFF && c != 0x2E3A && c != 0x2E3B;
}

bool InnerOnly(char32_t c) noexcept { return c == '-' || c == '\''; }

// The word that starts at or after `from` (its start and end; start npos
// when there is none), given that all of `text` is valid.
std::pair<std::size_t, std::size_t> NextWord(std::string_view text, std::size_t from) noexcept {
  std::size_t begin = std::string_view::npos, end = 0;
  for (std::size_t i = from; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = DecodeUtf8(text, i);
    const bool inside = InWord(c) && !(begin == std::string_view::npos && InnerOnly(c));
    if (inside && begin == std::string_view::npos) begin = at;
    if (!inside && begin != std::string_view::npos) break;
    if (inside && !InnerOnly(c)) end = i;
  }
  return {begin, end};
}

// Well-formed UTF-8 without U+FFFD, which stands for bytes already lost.
bool Valid(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i);
    if (c == kBadUtf8 || c == 0xFFFD) return false;
  }
  return true;
}

// English words that carry no meaning of their own in a selection.
bool IsFunctionWord(std::string_view word) noexcept {
  static constexpr std::string_view kWords[] = {
      "a",     "about", "an",    "and",  "are",  "as",     "at",  "be",   "been", "but", "by",    "can",
      "could", "did",   "do",    "does", "for",  "from",   "had", "has",  "have", "he",  "her",   "him",
      "his",   "i",     "if",    "in",   "into", "is",     "it",  "its",  "me",   "my",  "no",    "not",
      "of",    "on",    "or",    "our",  "she",  "should", "so",  "than", "that", "the", "their", "them",
      "then",  "there", "these", "they", "this", "those",  "to",  "us",   "was",  "we",  "were",  "what",
      "when",  "which", "who",   "will", "with", "would",  "you", "your"};
  if (word.size() > 6) return false;
  char lower[7] = {};
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  const std::string_view w(lower, word.size());
  for (const std::string_view f : kWords)
    if (f == w) return true;
  return false;
}

}  // namespace

std::optional<std::string_view> FirstWord(std::string_view text) noexcept {
  if (text.size() > kMaxSelectedText || !Valid(text)) return std::nullopt;
  const auto [begin, end] = NextWord(text, 0);
  if (begin == std::string_view::npos || end <= begin) return std::nullopt;
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> SelectedWords(std::string_view text, std::size_t max) {
  std::vector<std::string_view> words;
  if (text.size() > kMaxSelectedText || !Valid(text)) return words;
  bool meaningful = false;
  for (std::size_t from = 0;;) {
    const auto [begin, end] = NextWord(text, from);
    if (begin == std::string_view::npos || end <= begin) break;
    words.push_back(text.substr(begin, end - begin));
    meaningful = meaningful || !IsFunctionWord(words.back());
    from = end;
  }
  if (meaningful) std::erase_if(words, IsFunctionWord);
  if (words.size() > max) words.resize(max);
  return words;
}

}  // namespace quillmere::handover
