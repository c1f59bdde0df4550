#include "core/ByteText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillmere {
namespace {

TEST(Trim, TakesBlanksAndLineBreaksOffBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {" \t\r\n", ""}, {"w", "w"}, {" \tw x\r\n", "w x"}, {"\fw\v", "\fw\v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Trim(c.in), c.out);
  }
}

// What the decoder gives, code point by code point, and where each bad byte
// leaves it: one byte on, so that what follows a broken sequence is read.
TEST(DecodeUtf8, GivesCodePointsAndStepsOverABadByte) {
  struct Case {
    std::string text;
    std::vector<char32_t> decoded;
  } cases[] = {
      {"a\xC3\xA9", {'a', 0xE9}},
      {"\xE0\xA6\x95", {0x0995}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xEF\xBF\xBD", {0xFFFD}},
      {"\xC0\x80", {kBadUtf8, kBadUtf8}},           // overlong NUL
      {"\xED\xA0\x80", {kBadUtf8, kBadUtf8, kBadUtf8}},  // surrogate
      {"\xF4\x90\x80\x80", {kBadUtf8, kBadUtf8, kBadUtf8, kBadUtf8}},  // past U+10FFFF
      {"\xE0\xA6" "a", {kBadUtf8, kBadUtf8, 'a'}},   // cut short by a letter
      {"\xE0\xA6", {kBadUtf8, kBadUtf8}},            // cut short by the end
      {"\x80", {kBadUtf8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char32_t> got;
    for (std::size_t i = 0; i < c.text.size();) got.push_back(DecodeUtf8(c.text, i));
    EXPECT_EQ(got, c.decoded);
    EXPECT_EQ(IsValidUtf8(c.text), std::find(got.begin(), got.end(), kBadUtf8) == got.end());
  }
}

// The encoder gives the sequence the decoder reads back, at the edges of
// each length.
TEST(AppendUtf8, IsReadBackByDecodeUtf8) {
  for (const char32_t c : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x995u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string text;
    AppendUtf8(text, c);
    EXPECT_EQ(text.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
    std::size_t i = 0;
    EXPECT_EQ(DecodeUtf8(text, i), c);
    EXPECT_EQ(i, text.size());
  }
}

TEST(Utf8Characters, CountsAndCutsAtCharacterStarts) {
  const std::string text = "a\xC3\xA9\xE0\xA6\x95\xF0\x9F\x98\x80";  // 1, 2, 3 and 4 bytes
  EXPECT_EQ(CountUtf8Characters(text), 4u);
  const std::size_t lengths[] = {0, 1, 3, 6, 10, 10};
  for (std::size_t n = 0; n < std::size(lengths); ++n) EXPECT_EQ(Utf8PrefixLength(text, n), lengths[n]) << n;
}

}  // namespace
}  // namespace quillmere
