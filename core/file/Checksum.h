// A fast 64-bit checksum of bytes given in pieces, for telling whether what
// was written is still there. Not for authenticity: whoever can write the
// bytes can also write a matching checksum.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere {

class Checksum {
 public:
  explicit Checksum(std::uint64_t seed = 0) noexcept : h_(seed ^ 0x9E3779B97F4A7C15ULL) {}

  // Adds `bytes`; how a text is cut into pieces does not change the value.
  void Add(std::string_view bytes) noexcept;
  std::uint64_t Value() const noexcept;

 private:
  void Word(std::uint64_t w) noexcept;
  std::uint64_t h_;
  std::uint64_t pending_ = 0;
  std::uint64_t length_ = 0;
};

// The checksum of `bytes` in one piece.
std::uint64_t ChecksumOf(std::string_view bytes, std::uint64_t seed = 0) noexcept;

}  // namespace quillmere
