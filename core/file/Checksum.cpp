/*
 * Mixes the input into h_ eight bytes at a time. Bytes that do not yet fill a word wait in
 * pending_, and length_ both counts the total and gives the next byte's place in that word. Value
 * changes no state, so adding may go on after it.
 */
#include "core/file/Checksum.h"

#include <bit>
#include <cstring>

namespace quillmere {
namespace {

constexpr std::uint64_t Rotl(std::uint64_t x, int r) noexcept { return (x << r) | (x >> (64 - r)); }

constexpr std::uint64_t Finish(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  return x ^ (x >> 33);
}

}  // namespace

void Checksum::Word(std::uint64_t w) noexcept {
  h_ ^= Rotl(w * 0x87C37B91114253D5ULL, 31) * 0x4CF5AD432745937FULL;
  h_ = Rotl(h_, 27) * 0x9E3779B97F4A7C15ULL + 0x52DCE729;
}

void Checksum::Add(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Bytes are packed into little-endian words in order, whatever the pieces.
  while (n > 0 && length_ % 8 != 0) {
    // With length_ at 5, the byte lands in bits 40 to 47.
    pending_ |= std::uint64_t{static_cast<unsigned char>(*p++)} << (8 * (length_++ % 8));
    --n;
    if (length_ % 8 == 0) {
      Word(pending_);
      pending_ = 0;
    }
  }
  // If bytes are left here, length_ is a multiple of 8 and pending_ is 0, so whole words can
  // bypass it.
  for (; n >= 8; p += 8, n -= 8, length_ += 8) {
    std::uint64_t w;
    // memcpy because p may not be aligned for a 64-bit read.
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    Word(w);
  }
  for (; n > 0; --n) pending_ |= std::uint64_t{static_cast<unsigned char>(*p++)} << (8 * (length_++ % 8));
}

std::uint64_t Checksum::Value() const noexcept {
  // The length tells "a" from "a" followed by a zero byte, which leave the same pending_.
  return Finish(h_ ^ Rotl(pending_ * 0x87C37B91114253D5ULL, 31) ^ length_);
}

std::uint64_t ChecksumOf(std::string_view bytes, std::uint64_t seed) noexcept {
  Checksum c(seed);
  c.Add(bytes);
  return c.Value();
}

}  // namespace quillmere
