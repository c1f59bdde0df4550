/*
 * Trims by narrowing the caller's view, and checks UTF-8 by decoding up to the first bad sequence.
 */
#include "core/ByteText.h"

namespace quillmere {

std::string_view Trim(std::string_view text) noexcept {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // In " ab " the ends are 1 and 2, so length 2.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsValidUtf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();)
    if (DecodeUtf8(text, i) == kBadUtf8) return false;
  return true;
}

}  // namespace quillmere
