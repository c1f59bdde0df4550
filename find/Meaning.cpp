/*
 * Turns a typed query into one lower-case English word and ranks how well a description matches
 * it. MeaningTier cuts the description at each ';' or ',', asks GlossWord whether the piece is a
 * single word, and otherwise has HoldsWord look inside it. The comparisons lower only the
 * description's side, so the sought word must come from EnglishWord or be in lower case already.
 */
#include "find/Meaning.h"

#include "core/ByteText.h"
#include "core/WordList.h"

namespace quillmere::find {

namespace {

bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Non-ASCII bytes count as part of a word, so "caf" is not found in "café".
bool IsWordByte(char c) noexcept {
  return IsLetter(c) || !IsAscii(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9');
}

bool EqualsIgnoringCase(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != lower[i]) return false;
  return true;
}

// Whether `text` holds `word` as a whole word, ignoring case.
bool HoldsWord(std::string_view text, std::string_view word) noexcept {
  if (word.empty() || text.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (Lower(text[i]) != word[0]) continue;
    if (i > 0 && IsWordByte(text[i - 1])) continue;
    const std::size_t end = i + word.size();
    if (end < text.size() && IsWordByte(text[end])) continue;
    if (EqualsIgnoringCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

}  // namespace

std::string EnglishWord(std::string_view query) {
  query = Trim(query);
  std::string word;
  if (query.empty() || query.size() > 64 || !IsLetter(query.front()) || !IsLetter(query.back())) return word;
  for (const char c : query) {
    if (!IsLetter(c) && c != '-' && c != '\'') return {};
    word.push_back(Lower(c));
  }
  return word;
}

// The result points into `scratch` and holds only until that string changes.
std::string_view GlossWord(std::string_view g, std::string& scratch) {
  // Most glosses are several words: told at once when nothing is in
  // parentheses and more than a particle stands before a space.
  if (g.find('(') == std::string_view::npos) {
    const std::string_view t = Trim(g);
    const std::size_t space = t.find_first_of(" \t");
    if (space != std::string_view::npos) {
      const std::string_view first = t.substr(0, space);
      bool particle = false;
      for (const std::string_view p : {"to", "a", "an", "the"}) particle = particle || EqualsIgnoringCase(first, p);
      if (!particle || Trim(t.substr(space)).find_first_of(" \t") != std::string_view::npos) return {};
    }
  }
  scratch.clear();
  int depth = 0;
  for (const char c : g) {
    // An unclosed '(' drops the rest: "go (on foot, slowly)", cut at its comma by MeaningTier,
    // leaves "go (on foot", which still reads as "go".
    if (c == '(') ++depth;
    if (depth == 0) scratch.push_back(Lower(c));
    if (c == ')' && depth > 0) --depth;
  }
  std::string_view w = Trim(scratch);
  for (const std::string_view particle : {"to ", "a ", "an ", "the "})
    if (w.starts_with(particle)) {
      w = Trim(w.substr(particle.size()));
      break;
    }
  if (w.empty() || !IsLetter(w.front()) || !IsLetter(w.back())) return {};
  for (const char c : w)
    if (!IsLetter(c) && c != '-' && c != '\'') return {};
  return w;
}

// `word` must not be empty: it would equal the empty result GlossWord gives for a gloss of several
// words.
int MeaningTier(std::string_view description, std::string_view word) noexcept {
  int best = -1;
  bool first = true;
  std::string scratch;
  while (!description.empty()) {
    const std::size_t end = description.find_first_of(";,");
    const std::string_view g = description.substr(0, end);
    int tier = -1;
    if (GlossWord(g, scratch) == word) {
      tier = first ? 0 : 1;
    } else if (HoldsWord(g, word)) {
      tier = first ? 2 : 3;
    }
    // A later gloss can do better: for "run", "run fast, run" gives 2, then 1.
    if (tier >= 0 && (best < 0 || tier < best)) best = tier;
    // The last gloss has to leave the loop here: npos + 1 wraps to 0, and nothing would be
    // removed.
    if (best == 0 || end == std::string_view::npos) break;
    first = false;
    description.remove_prefix(end + 1);
  }
  return best;
}

}  // namespace quillmere::find
