// Edit distances the suggestion engine ranks by.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmere::find {

// Levenshtein distance between a fixed pattern of at most 64 bytes and many
// texts, by Myers' bit-parallel method. Bytes are compared after `fold`
// (a 256-entry table), so that a class of bytes counts as one.
class PatternDistance {
 public:
  static constexpr std::size_t kMaxPattern = 64;
  // Requires pattern.size() <= kMaxPattern.
  PatternDistance(std::string_view pattern, const std::array<unsigned char, 256>& fold) noexcept;
  // The distance to `text`, or a value above `limit` when it is larger.
  int operator()(std::string_view text, int limit) const noexcept;

 private:
  std::array<std::uint64_t, 256> peq_{};
  const std::array<unsigned char, 256>& fold_;
  int m_;
};

// A weighted distance in tenths between two compact Bengali words, counted
// over grapheme clusters: a cluster written with another spelling of the
// same sound (SpellingClass, a candrabindu more or less) costs 3, one that
// keeps its letter but changes its vowel sign or mark 7, any other changed,
// added or dropped cluster 10. Gives a value above `limit` once the distance
// exceeds it.
int ClusterDistance(std::string_view a, std::string_view b, int limit);

// The number of grapheme clusters of a compact word.
std::size_t ClusterCount(std::string_view compact) noexcept;

}  // namespace quillmere::find
