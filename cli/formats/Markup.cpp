/*
 * Turns an HTML or XDXF article into plain text in one pass over its bytes. Tags steer the pass:
 * they switch the output between description and transcription, raise or lower the depth of
 * skipped elements, or leave a space. Other bytes go to the current output, with entities decoded
 * on the way. Spaces are collapsed at the end, so the pass may add more than are needed.
 */
#include "cli/formats/Markup.h"

#include <algorithm>
#include <cstdint>

#include "cli/Text.h"
#include "core/ByteText.h"

namespace quillmere::cli::formats {

namespace {

// HTML5's named character references, sorted by name.
constexpr std::pair<std::string_view, std::string_view> kNamedEntities[] = {
#include "cli/formats/HtmlEntities.inc"
};

// Decodes the entity at text[i] ('&') into `out`; gives the bytes it took, or
// 0 when it is no entity this knows.
std::size_t DecodeEntity(std::string_view text, std::size_t i, std::string& out) {
  // The longest entity known, "&CounterClockwiseContourIntegral;", takes 33
  // bytes: no further look.
  constexpr std::size_t kLongest = 33;
  const std::size_t semi = text.substr(0, i + kLongest).find(';', i);
  if (semi == std::string_view::npos || semi - i + 1 > kLongest) return 0;
  const std::string_view name = text.substr(i + 1, semi - i - 1);
  // A binary search, which needs the table in byte order of its names; they are compared without
  // '&' and ';'.
  const auto* found = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                                       [](const auto& e, std::string_view n) { return e.first < n; });
  if (found != std::end(kNamedEntities) && found->first == name) {
    // A no-break space is a plain space in the text of an entry.
    out += name == "nbsp" ? std::string_view(" ") : found->second;
    return semi - i + 1;
  }
  // Numeric references from here on: "&#x41;" has the digits "41", so 4 * 16 + 1 = 65 appends "A"
  // and 6 is returned.
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t cp = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      return 0;
    }
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    // Checked after each digit, so cp is at most 0x10FFFF before the next multiplication and 32
    // bits cannot overflow, however many digits follow.
    if (cp > 0x10FFFF) return 0;
  }
  // Zero and surrogates are not characters that UTF-8 text can carry; the replacement character
  // stands in for them.
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  AppendUtf8(out, cp);
  return semi - i + 1;
}

// The lower-case name of the tag in `tag` (without '<', '>' and a leading '/').
std::string TagName(std::string_view tag) {
  std::size_t i = tag.starts_with('/') ? 1 : 0;
  std::string name;
  for (; i < tag.size(); ++i) {
    const char c = tag[i];
    // Stopping at a slash makes "br/" give "br".
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/') break;
    name += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return name;
}

bool BreaksLine(std::string_view name) {
  static constexpr std::string_view kBreaking[] = {"br", "p",  "div", "li", "ul", "ol", "tr",         "td",  "table",
                                                   "h1", "h2", "h3",  "h4", "h5", "h6", "blockquote", "def", "ex"};
  for (auto b : kBreaking)
    if (name == b) return true;
  return false;
}

// Keeps a bare '<' as text, as in "a < b" or "<3".
bool IsTagStart(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  const char c = text[i + 1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!';
}

}  // namespace

PlainArticle PlainFromMarkup(std::string_view markup, bool xdxf) {
  std::string text, transcription;
  std::string* target = &text;
  int skipDepth = 0;  // inside <k> (XDXF) or <script>/<style>
  std::size_t i = 0;
  while (i < markup.size()) {
    const char c = markup[i];
    if (c == '<' && IsTagStart(markup, i)) {
      const std::size_t close = markup.find('>', i);
      // A tag that is never closed ends the pass; what was gathered before it is kept.
      if (close == std::string_view::npos) break;
      const std::string_view tag = markup.substr(i + 1, close - i - 1);
      const std::string name = TagName(tag);
      const bool closing = tag.starts_with('/');
      const bool selfClosing = tag.ends_with('/');
      if (name == "script" || name == "style" || (xdxf && name == "k")) {
        // The depth stops at 0, since a stray closing tag would otherwise cancel the next opening
        // one and let its content through. A self-closing tag has no partner to lower the depth
        // again, so it is left out.
        if (!selfClosing) skipDepth += closing ? (skipDepth > 0 ? -1 : 0) : 1;
      } else if (xdxf && name == "tr" && !selfClosing) {
        if (closing) {
          target = &text;
        } else {
          if (!transcription.empty()) transcription += ", ";
          target = &transcription;
        }
      } else if (BreaksLine(name)) {
        *target += ' ';
      }
      i = close + 1;
      continue;
    }
    // Only text is skipped; tags are handled above at any depth, or the closing one would never be
    // seen.
    if (skipDepth > 0) {
      ++i;
      continue;
    }
    if (c == '&') {
      // Zero means no entity, and the '&' is then copied as it stands, as in "AT&T". Decoded text
      // is not scanned again: "&amp;lt;" gives "&lt;", and a decoded '<' starts no tag.
      if (const std::size_t used = DecodeEntity(markup, i, *target)) {
        i += used;
        continue;
      }
    }
    *target += c;
    ++i;
  }
  PlainArticle result;
  result.description = CollapseSpaces(text);
  result.pronunciation = CollapseSpaces(transcription);
  // Transcriptions joined with ", " may have left a leading or doubled comma.
  while (result.pronunciation.starts_with(", ")) result.pronunciation.erase(0, 2);
  return result;
}

}  // namespace quillmere::cli::formats
