// Byte strings as the program reads them: blanks trimmed, and UTF-8 decoded
// and checked.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere {

// `text` without the spaces, tabs, CRs and LFs at its ends.
std::string_view Trim(std::string_view text) noexcept;

// What DecodeUtf8 gives for a byte that starts no well-formed sequence.
inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

// The code point whose UTF-8 sequence starts at text[i] (i < text.size()),
// and i moved past it. A sequence that is cut short, overlong, a surrogate or
// past U+10FFFF, and a byte that starts none, give kBadUtf8 with i moved one
// byte on.
// Inline: the suggestion engine decodes every character of a dictionary with it.
inline char32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0, min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, min = 0x10000;
  }
  if (length == 0 || text.size() - i < length) {
    ++i;
    return kBadUtf8;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kBadUtf8;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kBadUtf8;
  }
  i += length;
  return c;
}

// True when `text` is well-formed UTF-8: DecodeUtf8 finds no bad byte in it.
bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace quillmere
