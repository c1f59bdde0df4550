/*
 * Rewrites byte strings for output or compares them, one pass over the bytes each time. The
 * functions don't call one another and keep no state between calls; the character tests they share
 * know ASCII only. Only Printable decodes UTF-8, as it must tell whole characters from stray
 * bytes.
 */
#include "cli/Text.h"

#include "core/ByteText.h"

namespace quillmere::cli {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }
bool IsSpace(char c) noexcept { return IsBlank(c) || IsBreak(c) || c == '\f' || c == '\v'; }
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// The result is a view of `text` or of `storage`, so both must outlive it, and `text` must not
// point into `storage`, which is cleared before `text` is read.
std::string_view OneLine(std::string_view text, std::string& storage) {
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) return text;
  storage.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    // One physical line, trimmed of blanks, then the breaks after it.
    std::size_t end = i;
    while (end < text.size() && !IsBreak(text[end])) ++end;
    std::string_view piece = text.substr(i, end - i);
    while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && IsBlank(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) {
      // A line of blanks alone adds neither text nor space: "a", a line holding one tab, then "b"
      // gives "a b".
      if (!storage.empty()) storage += ' ';
      storage += piece;
    }
    i = end;
    while (i < text.size() && IsBreak(text[i])) ++i;
  }
  return storage;
}

std::string CollapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    // A run's space is written only once a further character follows, which drops runs at either
    // end.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string Grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: for 1234567, before index 1 (six
    // left) and index 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (IsAscii(c)) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      text.remove_prefix(1);
      continue;
    }
    // The whole character when it is valid UTF-8 and no C1 control.
    std::size_t n = 0;
    const char32_t ch = DecodeUtf8(text, n);
    // U+0080 to U+009F are valid UTF-8 but controls. U+0085, bytes C2 85, comes out as \xc2\x85,
    // one byte per round.
    if (ch != kBadUtf8 && ch >= 0xA0) {
      out += text.substr(0, n);
      text.remove_prefix(n);
    } else {
      escape(c);
      text.remove_prefix(1);
    }
  }
  return out;
}

bool EqualsFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace quillmere::cli
