// The suggestion index's tables as stored, and IndexData, which reads them:
// shared by the index's build, its checks and its queries. Not for use
// outside the suggestion engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/EntryList.h"
#include "core/Hash.h"
#include "find/LineSource.h"

namespace quillmere::find {

inline constexpr std::uint32_t kMagic = 0x51534958;  // "QSIX"
inline constexpr std::uint32_t kVersion = 3;
inline constexpr std::size_t kMaxKey = 255;     // longer headwords are not indexed
inline constexpr std::size_t kMaxQuery = 1000;  // longer queries find nothing
inline constexpr std::size_t kBuckets = kMaxKey + 2;

// Sources of a sound variant, in its two low bits.
enum : std::uint32_t { kSpoken = 0, kLetters = 1, kPronunciation = 2 };

enum Section {
  kKeyText,       // canonical headwords by length, then bytes
  kKeyLenStart,   // per length: the first key of that length (kBuckets)
  kKeyTextStart,  // per length: where its keys start in kKeyText (kBuckets)
  kPostingStart,  // per key: its first posting (keys + 1)
  kPostings,      // lines of each key, in order
  kLooseText,     // loose sound keys by length, then bytes
  kLooseLenStart,
  kLooseTextStart,
  kVariantSource,  // per loose key: its headword's key << 2 | source
  kGloss,          // (hash of a one-word gloss, line) pairs by hash, then line
  kWords,          // (hash of an English word of the descriptions, lines holding it, first such line) by hash
  kSections
};

struct Header {
  std::uint32_t magic, version, lines, keys, variants, glosses, words;
  std::uint32_t offset[kSections], size[kSections];
};

// The hash of an English word (in lower case) the tables hold: Fnv1a32,
// which the build computes as it reads a word's letters.
inline std::uint32_t Hash32(std::string_view s) noexcept { return Fnv1a32Of(s); }

// A read-only view of little arrays of u32 within the tables.
struct U32s {
  const char* p = nullptr;
  std::size_t n = 0;
  std::uint32_t operator[](std::size_t i) const noexcept {
    std::uint32_t v;
    std::memcpy(&v, p + i * 4, 4);
    return v;
  }
};

// Spelling classes, and bytes as they are, as tables of PatternDistance.
const std::array<unsigned char, 256>& SpellingFold();
const std::array<unsigned char, 256>& Identity();

// Edits a word of `n` symbols may be away and still be suggested.
inline int EditsFor(std::size_t n) noexcept { return n <= 2 ? 0 : n <= 4 ? 1 : n <= 8 ? 2 : 3; }
inline int SpellingLimit(std::size_t clusters) noexcept {
  return clusters <= 2 ? 4 : clusters <= 4 ? 10 : clusters <= 7 ? 20 : 25;
}
inline int SoundLimit(std::size_t n) noexcept { return n <= 2 ? 3 : n <= 4 ? 10 : n <= 7 ? 15 : 22; }

// Scores by reason; within one, lower is closer.
// Spellings that only exchange letters of one sound score 100 + 3 an
// exchange; an inflected form's likeliest base scores 102, the next ones one
// more each, so that it comes before a headword one exchange away (a word
// typed as it is written is likelier than a misspelling) and the others
// before two exchanges. Other spellings come after inflections.
inline constexpr int kEncodingScore = 1, kSameSoundScore = 100, kInflectionScore = 102, kSpellingScore = 300,
                     kLatinScore = 400;
inline constexpr int kMeaningScore[] = {401, 412, 420, 430};
// The tables of an index and the lines they are of.
struct IndexData {
  std::string owned;
  std::string_view tables;
  LineSource source;
  EntryList lines;
  std::shared_ptr<const void> keepAlive;
  Header h{};
  std::string_view keyText, looseText;
  U32s keyLenStart, keyTextStart, postingStart, postings, looseLenStart, looseTextStart, variantSource, gloss, words;

  // Reads the header and sections; false when they do not fit the tables.
  bool Attach();

  // Whether every table agrees with the others and with the lines; tells
  // `checked` each table it is done with.
  bool Consistent(const std::function<void(std::string_view)>& checked) const;

  std::size_t KeyLength(std::uint32_t key) const noexcept {
    std::size_t lo = 0, hi = kBuckets - 1;  // the last bucket start not above key
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      (keyLenStart[mid] <= key ? lo : hi) = mid;
    }
    return lo;
  }

  std::string_view Key(std::uint32_t key) const noexcept {
    const std::size_t len = KeyLength(key);
    return keyText.substr(keyTextStart[len] + (key - keyLenStart[len]) * len, len);
  }

  // The key whose canonical headword is `c`, or -1.
  std::int64_t FindKey(std::string_view c) const noexcept {
    if (c.empty() || c.size() > kMaxKey) return -1;
    const std::size_t len = c.size();
    std::size_t lo = keyLenStart[len], hi = keyLenStart[len + 1];
    const std::size_t base = keyTextStart[len], first = lo;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int cmp = std::memcmp(keyText.data() + base + (mid - first) * len, c.data(), len);
      if (cmp == 0) return static_cast<std::int64_t>(mid);
      (cmp < 0 ? lo : hi) = cmp < 0 ? mid + 1 : mid;
    }
    return -1;
  }

  std::int64_t KeyOfLine(std::size_t line) const;

  std::uint32_t FirstLine(std::uint32_t key) const noexcept { return postings[postingStart[key]]; }
};

}  // namespace quillmere::find
