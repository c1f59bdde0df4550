/*
 * Turns one block of stored bytes into the views the index is queried through, and tests that
 * their numbers agree. Attach copies the header out of `tables` and points the views into that
 * same memory, so the memory must outlive them. Consistent reads through those views and the
 * header's counts, and so needs an Attach that returned true.
 */
#include "find/IndexData.h"

#include "core/WordList.h"
#include "find/Script.h"

namespace quillmere::find {

const std::array<unsigned char, 256>& SpellingFold() {
  // Filled once, on the first call; later calls return the same array, so the reference stays
  // valid.
  static const std::array<unsigned char, 256> fold = [] {
    std::array<unsigned char, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = SpellingClass(static_cast<unsigned char>(c));
    return f;
  }();
  return fold;
}

const std::array<unsigned char, 256>& Identity() {
  static const std::array<unsigned char, 256> same = [] {
    std::array<unsigned char, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = static_cast<unsigned char>(c);
    return f;
  }();
  return same;
}

// On false the views are left as they were, though `h` may already hold the rejected header.
bool IndexData::Attach() {
  if (tables.size() < sizeof(Header)) return false;
  std::memcpy(&h, tables.data(), sizeof h);
  if (h.magic != kMagic || h.version != kVersion || h.lines != source.count) return false;
  // The offset is compared with the size first, so that the subtraction cannot wrap.
  for (int s = 0; s < kSections; ++s)
    if (h.offset[s] % 4 || h.offset[s] > tables.size() || h.size[s] > tables.size() - h.offset[s]) return false;
  const auto bytes = [&](int s) { return tables.substr(h.offset[s], h.size[s]); };
  const auto u32s = [&](int s) { return U32s{tables.data() + h.offset[s], h.size[s] / 4}; };
  keyText = bytes(kKeyText);
  looseText = bytes(kLooseText);
  keyLenStart = u32s(kKeyLenStart), keyTextStart = u32s(kKeyTextStart), postingStart = u32s(kPostingStart);
  postings = u32s(kPostings), looseLenStart = u32s(kLooseLenStart), looseTextStart = u32s(kLooseTextStart);
  variantSource = u32s(kVariantSource), gloss = u32s(kGloss), words = u32s(kWords);
  return true;
}

bool IndexData::Consistent(const std::function<void(std::string_view)>& checked) const {
  const auto done = [&](const U32s& table) {
    if (checked) checked(std::string_view(table.p, table.n * 4));
  };
  // Entry l counts the strings shorter than l: with lenStart[3] = 5 and lenStart[4] = 9, four
  // strings have length 3, and textStart[4] must be textStart[3] + 12.
  const auto buckets = [](U32s lenStart, U32s textStart, std::size_t count, std::size_t textSize) {
    if (lenStart.n != kBuckets || textStart.n != kBuckets || lenStart[0] != 0 || textStart[0] != 0) return false;
    for (std::size_t l = 0; l + 1 < kBuckets; ++l) {
      if (lenStart[l + 1] < lenStart[l]) return false;
      // Summed in 64 bits, so that an oversized count cannot wrap round to a matching value.
      if (std::uint64_t{textStart[l + 1]} !=
          std::uint64_t{textStart[l]} + std::uint64_t{lenStart[l + 1] - lenStart[l]} * l)
        return false;
    }
    return lenStart[kBuckets - 1] == count && textStart[kBuckets - 1] == textSize;
  };
  if (!buckets(keyLenStart, keyTextStart, h.keys, keyText.size())) return false;
  if (!buckets(looseLenStart, looseTextStart, h.variants, looseText.size())) return false;
  if (postingStart.n != std::size_t{h.keys} + 1 || postingStart[0] != 0 || postingStart[h.keys] != postings.n)
    return false;
  // Strictly rising starts give each key at least one line, which FirstLine reads without asking.
  for (std::size_t k = 0; k < h.keys; ++k)
    if (postingStart[k + 1] <= postingStart[k]) return false;
  done(postingStart);
  for (std::size_t i = 0; i < postings.n; ++i)
    if (postings[i] >= h.lines) return false;
  done(postings);
  if (variantSource.n != h.variants) return false;
  for (std::size_t v = 0; v < h.variants; ++v) {
    // For example, 22 is key 5 with source 2, kPronunciation.
    const std::uint32_t s = variantSource[v], kind = s & 3, id = s >> 2;
    if (kind > kPronunciation || id >= h.keys) return false;
  }
  done(variantSource);
  if (gloss.n != std::size_t{h.glosses} * 2) return false;
  for (std::size_t g = 0; g < h.glosses; ++g)
    if (gloss[2 * g + 1] >= h.lines) return false;
  done(gloss);
  if (words.n != std::size_t{h.words} * 3) return false;
  for (std::size_t w = 0; w < h.words; ++w)
    if (words[3 * w + 1] == 0 || words[3 * w + 1] > h.lines || words[3 * w + 2] >= h.lines) return false;
  done(words);
  return true;
}

// Gives -1 when the canonical headword is empty or longer than kMaxKey.
std::int64_t IndexData::KeyOfLine(std::size_t line) const { return FindKey(Canonical(HeadwordOf(source.Line(line)))); }

}  // namespace quillmere::find
