/*
 * Brings Latin-typed text and compact Bengali words into one alphabet of sound symbols, so that
 * either can be compared with the other. Latin text is first reduced to the letters a to z, then
 * read digraph by digraph. Bengali bytes are parsed into Letter records, which SoundKeyOf turns
 * into a key under either the spoken or the letter-by-letter rules. Capitals stand for sounds
 * apart from their small letters, so the case of a key matters. LooseSoundKey coarsens a finished
 * key, and SoundDistance weighs the differences between two keys.
 */
#include "find/Latin.h"

#include <algorithm>
#include <array>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <vector>

#include "find/Script.h"

namespace quillmere::find {

namespace {

bool IsVowelSymbol(char c) noexcept { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Drops adjacent repeats only, and case counts: "tt" becomes "t", while "kK" stays.
void CollapseDoubles(std::string& s) { s.erase(std::unique(s.begin(), s.end()), s.end()); }

// Merges aspirates with their plain stops, v with b, f with p, N with n, and a with o.
// LooseSoundKey and SoundDistance both use it, so keys that fall together in one are near in the
// other.
char LooseOf(char c) noexcept {
  switch (c) {
    case 'K':
      return 'k';
    case 'G':
      return 'g';
    case 'J':
      return 'j';
    case 'T':
      return 't';
    case 'D':
      return 'd';
    case 'v':
      return 'b';
    case 'f':
      return 'p';
    case 'N':
      return 'n';
    case 'a':
      return 'o';
    default:
      return c;
  }
}

}  // namespace

// Folds to lower-case a to z and drops everything else, spaces and digits included; the result may
// be empty.
std::string LatinLetters(std::string_view text) {
  std::string letters;
  bool plain = true;
  for (const char c : text) plain = plain && IsAscii(static_cast<unsigned char>(c));
  if (plain) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c >= 'a' && c <= 'z') letters.push_back(c);
    }
    return letters;
  }
  // NFD splits é into e and a combining accent; the accent then fails the a to z test and the e
  // stays. A letter without a decomposition, such as ø, is dropped whole.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // On an ICU failure the result is the empty string, since nothing has been appended yet.
  if (U_FAILURE(status)) return letters;
  const icu::UnicodeString decomposed = nfd->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  if (U_FAILURE(status)) return letters;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    const UChar32 lower = u_tolower(c);
    if (lower >= 'a' && lower <= 'z') letters.push_back(static_cast<char>(lower));
  }
  return letters;
}

namespace {

// Sound symbols of Bengali compact bytes.
struct SoundTable {
  // A null entry means the byte is not of that class; Letters relies on this to tell consonants,
  // vowels and signs apart.
  std::array<const char*, 256> consonant{}, vowel{}, sign{};
  SoundTable() {
    const auto c = [this](char32_t cp, const char* s) { consonant[Bn(cp)] = s; };
    // The symbols must agree with those LatinSoundKey writes: kh is K here and there. Dental and
    // retroflex stops share a symbol, so a typed t can stand for ত or ট.
    c(0x995, "k"), c(0x996, "K"), c(0x997, "g"), c(0x998, "G"), c(0x999, "N");
    c(0x99A, "c"), c(0x99B, "c"), c(0x99C, "j"), c(0x99D, "J"), c(0x99E, "n");
    c(0x99F, "t"), c(0x9A0, "T"), c(0x9A1, "d"), c(0x9A2, "D"), c(0x9A3, "n");
    c(0x9A4, "t"), c(0x9A5, "T"), c(0x9A6, "d"), c(0x9A7, "D"), c(0x9A8, "n");
    c(0x9AA, "p"), c(0x9AB, "f"), c(0x9AC, "b"), c(0x9AD, "v"), c(0x9AE, "m");
    c(0x9AF, "j"), c(0x9B0, "r"), c(0x9B2, "l"), c(0x9B6, "s"), c(0x9B7, "s");
    c(0x9B8, "s"), c(0x9B9, "h"), c(0x9DC, "r"), c(0x9DD, "r"), c(0x9DF, "y");
    c(0x9F0, "r"), c(0x9F1, "o");
    const auto v = [this](char32_t cp, const char* s) { vowel[Bn(cp)] = s; };
    v(0x985, "o"), v(0x986, "a"), v(0x987, "i"), v(0x988, "i"), v(0x989, "u"), v(0x98A, "u");
    v(0x98B, "ri"), v(0x98C, "li"), v(0x98F, "e"), v(0x990, "oi"), v(0x993, "o"), v(0x994, "ou");
    v(0x9E0, "ri"), v(0x9E1, "li");
    const auto s = [this](char32_t cp, const char* t) { sign[Bn(cp)] = t; };
    s(0x9BE, "a"), s(0x9BF, "i"), s(0x9C0, "i"), s(0x9C1, "u"), s(0x9C2, "u"), s(0x9C3, "ri");
    // The last entry is an empty string rather than null, so the byte still counts as a sign and
    // keeps a bare consonant from speaking its inherent vowel.
    s(0x9C4, "ri"), s(0x9C7, "e"), s(0x9C8, "oi"), s(0x9CB, "o"), s(0x9CC, "ou"), s(0x9D7, "");
    s(0x9E2, "li"), s(0x9E3, "li");
  }
};

const SoundTable& Sounds() {
  static const SoundTable t;
  return t;
}

// One letter of a word: a consonant with what follows it, an independent
// vowel, or a mark.
struct Letter {
  enum Kind { Consonant, Vowel, Mark, Ascii } kind;
  // The compact byte, except for Ascii, where it is the lower-case letter itself.
  unsigned char byte;
  // Set on a Vowel too when a sign had no free consonant to carry it; SoundKeyOf then prefers it
  // to the vowel table.
  const char* vowel = nullptr;  // a consonant's vowel sign; nullptr: none
  bool hasanta = false;         // joined to the next consonant
};

std::vector<Letter> Letters(std::string_view compact) {
  const SoundTable& t = Sounds();
  std::vector<Letter> out;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const auto b = static_cast<unsigned char>(compact[i]);
    if (b == kOther) {
      // With the loop's own step this passes over the marker and the three bytes after it; a
      // cut-off sequence just ends the loop.
      i += 3;
      continue;
    }
    if (t.consonant[b]) {
      out.push_back({Letter::Consonant, b});
    } else if (t.vowel[b]) {
      out.push_back({Letter::Vowel, b});
    } else if (t.sign[b]) {
      // A consonant takes one sign; a second sign, or one at the start of the word, becomes a
      // vowel of its own.
      if (!out.empty() && out.back().kind == Letter::Consonant && !out.back().vowel)
        out.back().vowel = t.sign[b];
      else
        out.push_back({Letter::Vowel, b, t.sign[b]});
    } else if (b == bn::kHasanta) {
      if (!out.empty() && out.back().kind == Letter::Consonant) out.back().hasanta = true;
    } else if (b == bn::kCandrabindu || b == bn::kAnusvara || b == bn::kVisarga || b == bn::kKhandaTa) {
      out.push_back({Letter::Mark, b});
    } else if (b < 0x80) {
      const char c = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      if (c >= 'a' && c <= 'z') out.push_back({Letter::Ascii, static_cast<unsigned char>(c)});
    }
  }
  return out;
}

// Visarga is silent in both keys, and candrabindu sounds only in the spoken one.
const char* MarkSound(unsigned char b, bool spoken) {
  if (b == bn::kCandrabindu) return spoken ? "n" : "";
  if (b == bn::kAnusvara) return "N";
  if (b == bn::kKhandaTa) return "t";
  return "";
}

bool Joined(const std::vector<Letter>& w, std::size_t i) {
  return i > 0 && w[i - 1].kind == Letter::Consonant && w[i - 1].hasanta && w[i].kind == Letter::Consonant;
}

}  // namespace

std::string LatinSoundKey(std::string_view text) {
  const std::string s = LatinLetters(text);
  std::string key;
  for (std::size_t i = 0; i < s.size();) {
    // Reads as '\0' past the end, so the digraph tests below need no length checks.
    const auto at = [&](std::size_t k) { return i + k < s.size() ? s[i + k] : '\0'; };
    const char c = s[i], n = at(1);
    std::size_t used = 1;
    if (c == 'c' && n == 'h') {
      key += 'c', used = at(2) == 'h' ? 3 : 2;
    } else if (c == 'k' && n == 's' && at(2) == 'h') {
      // Gives the same symbols as a typed "kkh", which is read as k and then kh.
      key += "kK", used = 3;
    } else if (n == 'h' && (c == 'k' || c == 'g' || c == 'j' || c == 't' || c == 'd')) {
      key += static_cast<char>(c - 32), used = 2;
    } else if (c == 'p' && n == 'h') {
      key += 'f', used = 2;
    } else if (c == 'b' && n == 'h') {
      key += 'v', used = 2;
    } else if ((c == 's' || c == 'r') && n == 'h') {
      key += c, used = 2;
    } else if (c == 'n' && n == 'g') {
      key += 'N', used = 2;
    } else if (c == 'e' && n == 'e') {
      // Has to be caught here, as CollapseDoubles would otherwise turn "ee" into e; the same goes
      // for "oo" below.
      key += 'i', used = 2;
    } else if (c == 'o' && n == 'o') {
      key += 'u', used = 2;
    } else if (c == 'z') {
      key += 'j';
    } else if (c == 'q') {
      key += 'k';
    } else if (c == 'x') {
      key += "ks";
    } else if (c == 'w') {
      key += 'o';
    } else {
      key += c;
    }
    i += used;
  }
  CollapseDoubles(key);
  return key;
}

// The sound key of the letters `w`, one letter after the other: a
// consonant's own sound is what `consonant(key, i)` appends, then its vowel
// sign's, or 'o' when `inherent(i)` (it speaks its inherent vowel); marks as
// MarkSound with `fullMarks`.
template <typename Consonant, typename Inherent>
std::string SoundKeyOf(const std::vector<Letter>& w, bool fullMarks, Consonant&& consonant, Inherent&& inherent) {
  const SoundTable& t = Sounds();
  std::string key;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const Letter& l = w[i];
    switch (l.kind) {
      case Letter::Consonant:
        consonant(key, i);
        if (l.vowel) {
          key += l.vowel;
        } else if (inherent(i)) {
          key += 'o';
        }
        break;
      case Letter::Vowel:
        key += l.vowel ? l.vowel : t.vowel[l.byte];
        break;
      case Letter::Mark:
        key += MarkSound(l.byte, fullMarks);
        break;
      case Letter::Ascii:
        key += static_cast<char>(l.byte);
        break;
    }
  }
  // A double written as a cluster, such as ত্ত, thus ends up as the single t that a typed "tt"
  // gives.
  CollapseDoubles(key);
  return key;
}

// Works in two passes: the first goes backwards and settles which inherent vowels are spoken, the
// second goes forwards and writes the key. কলম gives "kolom" and আপনি gives "apni".
std::string SpokenSoundKey(std::string_view compact) {
  const SoundTable& t = Sounds();
  const std::vector<Letter> w = Letters(compact);
  // Whether each consonant without a sign speaks its inherent vowel,
  // decided from the end of the word.
  std::vector<char> speaks(w.size(), 0);
  bool nextSpoken = false;  // the next letter carries a vowel
  std::size_t consonants = 0;
  for (const Letter& l : w) consonants += l.kind == Letter::Consonant;
  // Backwards, because whether a consonant keeps its vowel depends on whether the next letter
  // speaks one. In আপনি, নি has a vowel, so the প before it is silent.
  for (std::size_t i = w.size(); i-- > 0;) {
    const Letter& l = w[i];
    if (l.kind != Letter::Consonant) {
      nextSpoken = l.kind == Letter::Vowel;
      continue;
    }
    if (l.vowel || l.hasanta) {
      nextSpoken = l.vowel != nullptr;
      continue;
    }
    const bool last = i + 1 == w.size() || w[i + 1].kind == Letter::Mark || w[i + 1].kind == Letter::Ascii;
    bool spoken;
    if (last) {
      // A final inherent vowel is dropped unless the consonant closes a cluster, is the word's
      // only one, or is হ.
      spoken = Joined(w, i) || consonants == 1 || l.byte == bn::kHa;
    } else {
      // After a vowel, before a single consonant that speaks one: silent.
      const bool vowelBefore = i >= 1;
      // A next consonant with hasanta opens a cluster, before which the vowel is kept: অনন্ত gives
      // "ononto".
      const bool singleNext = w[i + 1].kind == Letter::Consonant && !w[i + 1].hasanta;
      spoken = !(vowelBefore && singleNext && nextSpoken && !Joined(w, i));
    }
    speaks[i] = spoken;
    nextSpoken = spoken;
  }
  // Only the consonant's own sound is decided here; SoundKeyOf still adds the vowel after a silent
  // one, so বিশ্ব gives "biso".
  const auto consonant = [&](std::string& key, std::size_t i) {
    const Letter& l = w[i];
    const bool joined = Joined(w, i);
    const unsigned char prev = joined ? w[i - 1].byte : 0;
    if (joined && l.byte == bn::kYa) {
      key += 'y';
    } else if (joined && l.byte == bn::kBa && prev != bn::kMa) {
      // silent ব-phala: the consonant before is doubled
    } else if (joined && l.byte == bn::kMa && prev != bn::kNa && prev != Bn(0x9B2) && prev != bn::kNga) {
      // silent ম-phala
    } else if (prev == bn::kKa && l.byte == bn::kSsa) {
      // At the start of a word ক্ষ is a lone K, replacing the k just written for ক (ক্ষমা →
      // "Koma"); elsewhere the k stays (পক্ষ → "pokKo").
      if (i == 1) {
        key.back() = 'K';
      } else {
        key += 'K';
      }
    } else if (prev == bn::kJa && l.byte == bn::kNya) {
      // জ্ঞ is spoken gy, so the j already written is replaced: জ্ঞান → "gyan".
      key.back() = 'g';
      key += 'y';
    } else {
      key += t.consonant[l.byte];
    }
  };
  return SoundKeyOf(w, true, consonant, [&](std::size_t i) { return speaks[i] != 0; });
}

// Follows the spelling instead of speech: ব-phala and ম-phala sound, candrabindu does not, and
// each bare consonant but a final one speaks its vowel. আপনি gives "aponi" and বিশ্ব gives "bisb".
std::string LetterSoundKey(std::string_view compact) {
  const SoundTable& t = Sounds();
  const std::vector<Letter> w = Letters(compact);
  const auto consonant = [&](std::string& key, std::size_t i) {
    const Letter& l = w[i];
    const bool joined = Joined(w, i);
    if (joined && l.byte == bn::kYa) {
      key += 'y';
    } else if (joined && w[i - 1].byte == bn::kKa && l.byte == bn::kSsa) {
      key += 'K';
    } else {
      key += t.consonant[l.byte];
    }
  };
  return SoundKeyOf(w, false, consonant, [&](std::size_t i) { return !w[i].hasanta && i + 1 < w.size(); });
}

// Expects a key, not raw text. "Kaoya" (খাওয়া) and "Kaoa" (typed khaowa) both become "ko".
std::string LooseSoundKey(std::string_view key) {
  std::string loose;
  loose.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (i > 0 && (c == 'y' || c == 'h')) continue;
    // An initial y becomes j, the symbol of য, so a typed "yodi" meets যদি.
    loose.push_back(i == 0 && c == 'y' ? 'j' : LooseOf(c));
  }
  // Needed again, since LooseOf makes new neighbours equal: "kK" is now "kk".
  CollapseDoubles(loose);
  // Takes off a final a as well, which LooseOf has made o by now. Keys of one or two symbols keep
  // theirs, or too little would be left to tell them apart.
  if (loose.size() > 2 && loose.back() == 'o') loose.pop_back();
  return loose;
}

// Weighted edit distance that keeps only two rows of the table. "Kaoa" and "Kaoya" are 4 apart,
// the price of one y. A result above `limit` means only "too far" and may be more than limit + 1,
// so compare it with `limit` itself.
int SoundDistance(std::string_view a, std::string_view b, int limit) {
  // The cost of a symbol that one key has and the other lacks. A final o or a is cheapest, and the
  // test looks at the end of the symbol's own key.
  const auto indel = [](std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == 'h' || c == 'y') return 4;
    if ((c == 'o' || c == 'a') && i + 1 == s.size()) return 3;
    if (IsVowelSymbol(c)) return 7;
    return 10;
  };
  const auto sub = [](char x, char y) {
    if (x == y) return 0;
    // Comes before the vowel test, so that a against o costs 3 and not 7.
    if (LooseOf(x) == LooseOf(y)) return 3;
    if ((x == 'r' && y == 'd') || (x == 'd' && y == 'r')) return 6;  // ড় typed as d
    if (IsVowelSymbol(x) && IsVowelSymbol(y)) return 7;
    return 10;
  };
  std::vector<int> row(b.size() + 1), next(b.size() + 1);
  row[0] = 0;
  // Row 0 is the cost of building each prefix of `b` from nothing.
  for (std::size_t j = 1; j <= b.size(); ++j) row[j] = row[j - 1] + indel(b, j - 1);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = row[0] + indel(a, i - 1);
    int best = next[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      next[j] =
          std::min({row[j] + indel(a, i - 1), next[j - 1] + indel(b, j - 1), row[j - 1] + sub(a[i - 1], b[j - 1])});
      best = std::min(best, next[j]);
    }
    // No cost is negative, so later rows cannot fall below this row's minimum and the search can
    // stop.
    if (best > limit) return limit + 1;
    // The old row is left in `next` and is overwritten in full on the next round; the latest row
    // is always in `row`, where the result is read.
    row.swap(next);
  }
  return row[b.size()];
}

}  // namespace quillmere::find
