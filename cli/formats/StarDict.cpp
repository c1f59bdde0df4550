/*
 * Orders headwords by comparing eight case-folded bytes at a time as one integer, with plain byte
 * order settling ties, and decides whether an entry fits the format. StarDictLess goes through
 * FoldedCompare, which takes its chunks from FoldedChunk.
 */
#include "cli/formats/StarDict.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillmere::cli::formats {

std::uint64_t FoldedChunk(const char* p, std::size_t n) noexcept {
  std::uint64_t x = 0;
  if (n >= 8) {
    std::memcpy(&x, p, 8);
  } else {
    std::memcpy(&x, p, n);
  }
  // Bit 7 of each byte serves as a flag: 'A' (0x41) + 0x3F gives 0x80, while 'Z' (0x5A) + 0x25
  // stays at 0x7F. The flag shifted by 2 is 0x20, which turns 0x41 into 0x61; ~x leaves bytes from
  // 0x80 up unfolded.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const std::uint64_t low = x & ~kHigh;
  const std::uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = atLeastA & ~pastZ & ~x & kHigh;
  return __builtin_bswap64(x | (upper >> 2));
}

// g_ascii_strcasecmp from byte `from` on, as -1, 0 or 1.
int FoldedCompare(std::string_view a, std::string_view b, std::size_t from) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = from; i < n; i += 8) {
    const std::uint64_t x = FoldedChunk(a.data() + i, n - i), y = FoldedChunk(b.data() + i, n - i);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool StarDictLess(std::string_view a, std::string_view b) noexcept {
  if (const int c = FoldedCompare(a, b, 0)) return c < 0;
  return a < b;
}

bool FitsStarDict(const EntryFields& p) noexcept {
  return p.headword.size() < 256 && p.headword.find('\0') == std::string_view::npos &&
         p.pronunciation.find('\0') == std::string_view::npos &&
         p.pronunciation.size() + 1 + p.description.size() <= UINT32_MAX;
}

}  // namespace quillmere::cli::formats
