// How a Bengali word sounds, written in Latin letters, so that a query typed
// in Latin letters finds it.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::find {

// Sound keys are strings of these symbols: the Latin consonants and vowels
// a e i o u, with K G J T D for the aspirates kh gh jh th dh, c for ch and
// chh, f for ph and f, v for bh and v, N for ng (ঙ, ং), s for s, sh and ss.
// Doubled symbols are written once.

// The lower-case ASCII letters of `text` (UTF-8), letters with diacritics
// without them (ICU), anything but letters dropped.
std::string LatinLetters(std::string_view text);

// The sound key of Latin typing `text` (UTF-8): letters with diacritics
// lose them (ICU), case is ignored, anything but letters is dropped.
// Accepts the usual variations: sh/s, ph/f, bh/v, j/z, ee/i, oo/u, w for o,
// ksh for ক্ষ, doubled letters. Empty when `text` holds no Latin letter.
std::string LatinSoundKey(std::string_view text);

// The sound key of a compact Bengali word read aloud: the inherent vowel
// spoken or not by the rules of the spoken language, silent ব- and ম-phala,
// ক্ষ as kkh.
std::string SpokenSoundKey(std::string_view compact);

// The sound key of a compact Bengali word spelled letter by letter, as
// phonetic keyboards (Avro) take it: every consonant with its inherent o but
// the last, ্য as y, ্ব as b.
std::string LetterSoundKey(std::string_view compact);

// The loose form of a sound key, in which typing variations meet: a and o
// one vowel, aspirates as their plain consonant, v as b, f as p, N as n, y
// and h dropped after the first symbol, a final o dropped.
std::string LooseSoundKey(std::string_view key);

// A weighted distance in tenths between two sound keys: a change within the
// loose classes costs 3, a dropped h or y 4, a dropped final a or o 3,
// another vowel for a vowel 7, any other change 10. Stops early and gives a
// value above `limit` once the distance exceeds it.
int SoundDistance(std::string_view a, std::string_view b, int limit);

}  // namespace quillmere::find
