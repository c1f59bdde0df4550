// Byte strings as the program reads them: blanks trimmed, and UTF-8 decoded,
// encoded and checked. The one place that knows UTF-8's bit layout.
#pragma once

#include <cstddef>
#include <string>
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

// Whether byte `b` is ASCII, a character of its own.
constexpr bool IsAscii(unsigned char b) noexcept { return b < 0x80; }

// Whether byte `b` continues a UTF-8 sequence: it starts no character.
constexpr bool IsUtf8Continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Whether byte `b` starts a UTF-8 sequence of two bytes or more.
constexpr bool StartsLongUtf8(unsigned char b) noexcept { return b >= 0xC0; }

// Appends the UTF-8 sequence of code point `c`, which is at most U+10FFFF.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 2);
  } else if (c < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
  }
}

// The number of characters in UTF-8 `text`: its bytes that start one.
inline std::size_t CountUtf8Characters(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char c : text) n += !IsUtf8Continuation(static_cast<unsigned char>(c));
  return n;
}

// The length of the first `characters` UTF-8 characters of `text` (all of it
// when it has fewer).
inline std::size_t Utf8PrefixLength(std::string_view text, std::size_t characters) noexcept {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < characters; ++n) do
      ++i;
    while (i < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[i])));
  return i;
}

// True when `text` is well-formed UTF-8: DecodeUtf8 finds no bad byte in it.
bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace quillmere
