// The word that text selected in another program asks to look up.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::handover {

// Selections larger than this are not looked up.
inline constexpr std::size_t kMaxSelectedText = 4096;

// The first word of `text`: the first run of characters that are neither
// spaces nor punctuation (a hyphen or an apostrophe inside a word belongs to
// it; Bengali's danda, the zero-width space and the no-break spaces separate
// words; the zero-width joiner and non-joiner do not). Nothing when `text` is
// larger than kMaxSelectedText bytes, is not valid UTF-8 (U+FFFD counts as
// invalid: a conversion put it in place of invalid bytes), or holds no word.
std::optional<std::string_view> FirstWord(std::string_view text) noexcept;

// The words of `text` by FirstWord's rules, in order, at most `max`; none
// where FirstWord gives nothing. English function words ("the", "of",
// "is"...) are left out when other words remain, so that "The river" asks
// for "river".
std::vector<std::string_view> SelectedWords(std::string_view text, std::size_t max);

}  // namespace quillmere::handover
