// Bengali text as the suggestion engine compares it: one byte a character
// ("compact" strings), in one canonical encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ByteText.h"

namespace quillmere::find {

// Compact bytes: ASCII stays itself; U+0980..U+09FF is 0x80 + (c - 0x980);
// ZWJ is kZwj; any other character is kOther and three 7-bit bytes of its
// code point. The mapping is one to one, so equal compact strings are equal
// texts.
inline constexpr unsigned char kZwj = 0x01, kOther = 0x04;

constexpr unsigned char Bn(char32_t c) noexcept { return static_cast<unsigned char>(0x80 + (c - 0x980)); }

// Bengali characters by name, as compact bytes.
namespace bn {
inline constexpr unsigned char kCandrabindu = Bn(0x981), kAnusvara = Bn(0x982), kVisarga = Bn(0x983), kA = Bn(0x985),
                               kAa = Bn(0x986), kI = Bn(0x987), kIi = Bn(0x988), kU = Bn(0x989), kUu = Bn(0x98A),
                               kE = Bn(0x98F), kO = Bn(0x993), kKa = Bn(0x995), kNga = Bn(0x999), kJa = Bn(0x99C),
                               kNya = Bn(0x99E), kNna = Bn(0x9A3), kTa = Bn(0x9A4), kNa = Bn(0x9A8), kBa = Bn(0x9AC),
                               kMa = Bn(0x9AE), kYa = Bn(0x9AF), kRa = Bn(0x9B0), kSha = Bn(0x9B6), kSsa = Bn(0x9B7),
                               kSa = Bn(0x9B8), kHa = Bn(0x9B9), kNukta = Bn(0x9BC), kSignAa = Bn(0x9BE),
                               kSignI = Bn(0x9BF), kSignIi = Bn(0x9C0), kSignU = Bn(0x9C1), kSignUu = Bn(0x9C2),
                               kSignR = Bn(0x9C3), kSignE = Bn(0x9C7), kSignAi = Bn(0x9C8), kSignO = Bn(0x9CB),
                               kSignAu = Bn(0x9CC), kHasanta = Bn(0x9CD), kKhandaTa = Bn(0x9CE), kAuLength = Bn(0x9D7),
                               kRra = Bn(0x9DC), kRha = Bn(0x9DD), kYya = Bn(0x9DF);
}  // namespace bn

// The canonical compact form of valid UTF-8 `text`: ড় ঢ় য় precomposed
// (base + nukta composed, the nukta put before a hasanta first); ো and ৌ as
// one sign; ত + hasanta + ZWJ as ৎ; a ZWNJ after a hasanta dropped (any ZWNJ,
// which only shapes glyphs, is dropped); a byte-order mark dropped; white space trimmed and
// runs of it made one space. A ZWJ elsewhere is kept: র‍্য (ra, ZWJ, hasanta,
// ya) stays apart from র্য. Invalid UTF-8 gives an empty string.
std::string Canonical(std::string_view text);

// Compact string of a UTF-8 literal, without canonicalisation.
std::string Compact(std::string_view utf8);

// Whether compact byte `c` continues a grapheme cluster (a combining mark or
// ZWJ), after ICU's Grapheme_Cluster_Break property.
bool ExtendsCluster(unsigned char c) noexcept;

// Whether `c` is a Bengali letter that starts a cluster (a consonant or an
// independent vowel).
bool IsBengaliLetter(unsigned char c) noexcept;
bool IsBengaliConsonant(unsigned char c) noexcept;

// The class of compact byte `c` for spelling alternations: characters that
// Bengali writers exchange (ি/ী, ু/ূ, ই/ঈ, উ/ঊ, ন/ণ, শ/ষ/স, জ/য, ং/ঙ, ৎ/ত,
// র/ড়/ঢ়; ASCII letters of either case) have one class.
unsigned char SpellingClass(unsigned char c) noexcept;

}  // namespace quillmere::find
