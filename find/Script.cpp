/*
 * Converts UTF-8 to a compact form in which a printable ASCII or Bengali character takes one byte,
 * and classifies those bytes. Canonical first unifies different encodings of the same Bengali
 * letter and tidies spaces, while Compact converts code points as they stand; both write through
 * AppendCompact. The functions at the end look a compact byte up in tables built once, from ICU's
 * character data and a list of letters treated as spelled alike.
 */
#include "find/Script.h"

#include <array>
#include <unicode/uchar.h>
#include <vector>

#include "core/ByteText.h"

namespace quillmere::find {

namespace {

void AppendCompact(std::string& out, char32_t c) {
  if (c >= 0x08 && c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c >= 0x980 && c <= 0x9FF) {
    out.push_back(static_cast<char>(Bn(c)));
  } else if (c == 0x200D) {
    out.push_back(static_cast<char>(kZwj));
  } else {
    // Any other code point, those below 8 included, becomes a mark and three 7-bit pieces, enough
    // for Unicode's 21 bits: U+00E9 gives 0, 1, 0x69. No piece reaches 0x80, where the Bengali
    // bytes start.
    out.push_back(static_cast<char>(kOther));
    out.push_back(static_cast<char>((c >> 14) & 0x7F));
    out.push_back(static_cast<char>((c >> 7) & 0x7F));
    out.push_back(static_cast<char>(c & 0x7F));
  }
}

bool IsSpace(char32_t c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0xA0 || c == 0x3000 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F;
}

struct Tables {
  std::array<bool, 256> extends{}, letter{}, consonant{};
  std::array<unsigned char, 256> spelling{};
  Tables() {
    for (int b = 0; b < 256; ++b) {
      const char32_t c = b >= 0x80 ? static_cast<char32_t>(0x980 + (b - 0x80)) : (b == kZwj ? 0x200D : b);
      const auto gcb = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
      extends[b] = gcb == U_GCB_EXTEND || gcb == U_GCB_SPACING_MARK || gcb == U_GCB_ZWJ;
      const bool isLetter = b >= 0x80 && u_isalpha(c) && !extends[b];
      letter[b] = isLetter;
      // The letter test keeps out unassigned code points inside the range.
      consonant[b] = isLetter &&
                     ((c >= 0x995 && c <= 0x9B9) || c == 0x9DC || c == 0x9DD || c == 0x9DF || c == 0x9F0 || c == 0x9F1);
      spelling[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
    // Has to follow the loop, which would overwrite these entries. A lookup takes one step, so
    // `as` must not itself be mapped to another letter.
    auto same = [this](unsigned char a, unsigned char as) { spelling[a] = as; };
    same(bn::kSignIi, bn::kSignI);
    same(bn::kSignUu, bn::kSignU);
    same(bn::kIi, bn::kI);
    same(bn::kUu, bn::kU);
    same(bn::kNna, bn::kNa);
    same(bn::kSsa, bn::kSha);
    same(bn::kSa, bn::kSha);
    same(bn::kYa, bn::kJa);
    same(bn::kAnusvara, bn::kNga);
    same(bn::kKhandaTa, bn::kTa);
    same(bn::kRra, bn::kRa);
    same(bn::kRha, bn::kRa);
  }
};

const Tables& T() {
  static const Tables t;
  return t;
}

}  // namespace

std::string Canonical(std::string_view text) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i);
    if (c == kBadUtf8) return {};
    cps.push_back(c);
  }
  // Composition and reordering, in place.
  std::vector<char32_t> out;
  out.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == 0xFEFF || c == 0x200C) continue;
    if (c == 0x9CD && i + 1 < cps.size() && cps[i + 1] == 0x9BC) {
      // Hasanta then nukta: the nukta belongs to the letter.
      std::swap(cps[i], cps[i + 1]);
      // For ড, hasanta, nukta, this round makes ড়; the hasanta, now at i + 1, is read in the
      // next.
      c = cps[i];
    }
    // NFC keeps these three letters split; here they are joined, so that each takes one compact
    // byte.
    if (c == 0x9BC && !out.empty()) {
      char32_t& base = out.back();
      if (base == 0x9A1) {
        base = 0x9DC;
        continue;
      }
      if (base == 0x9A2) {
        base = 0x9DD;
        continue;
      }
      if (base == 0x9AF) {
        base = 0x9DF;
        continue;
      }
    }
    if ((c == 0x9BE || c == 0x9D7) && !out.empty() && out.back() == 0x9C7) {
      out.back() = c == 0x9BE ? 0x9CB : 0x9CC;
      continue;
    }
    // ত, hasanta and ZWJ together stand for ৎ: the hasanta is removed and ত overwritten. Any other
    // ZWJ is kept.
    if (c == 0x200D && out.size() >= 2 && out.back() == 0x9CD && out[out.size() - 2] == 0x9A4) {
      out.pop_back();
      out.back() = 0x9CE;
      continue;
    }
    out.push_back(c);
  }
  std::string compact;
  compact.reserve(out.size());
  bool space = false;
  for (const char32_t c : out) {
    if (IsSpace(c)) {
      // Written only once another character follows, so spaces at either end vanish and a run
      // becomes one.
      space = !compact.empty();
      continue;
    }
    if (space) compact.push_back(' ');
    space = false;
    AppendCompact(compact, c);
  }
  return compact;
}

// Ill-formed UTF-8 is left out, where Canonical gives up and returns an empty string.
std::string Compact(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = DecodeUtf8(utf8, i);
    if (c != kBadUtf8) AppendCompact(out, c);
  }
  return out;
}

bool ExtendsCluster(unsigned char c) noexcept { return T().extends[c]; }
bool IsBengaliLetter(unsigned char c) noexcept { return T().letter[c]; }
bool IsBengaliConsonant(unsigned char c) noexcept { return T().consonant[c]; }
unsigned char SpellingClass(unsigned char c) noexcept { return T().spelling[c]; }

}  // namespace quillmere::find
