// The program's hashes, all here: XXH3 for what the caches hold, and FNV-1a
// where a hash is made a byte at a time. What is stored to tell whether it
// is still what was written has its own checksum (core/file/Checksum.h).
#pragma once

#include <cstdint>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quillmere {

// The one hash of what the caches and the store of versions hold (the
// suggestion index, quillmere-dict's headword index, the names of cached
// files, kept versions' records and differences): XXH3's 64 bits, from
// libxxhash's header alone. A stored file that changes the hash it holds
// changes its magic too, so that files of the old hash count as stale.
inline std::uint64_t CacheHash(std::string_view bytes) noexcept { return XXH3_64bits(bytes.data(), bytes.size()); }

// CacheHash of bytes given in pieces: the same however they are cut.
class CacheHasher {
 public:
  CacheHasher() noexcept { XXH3_64bits_reset(&state_); }
  void Add(std::string_view bytes) noexcept { XXH3_64bits_update(&state_, bytes.data(), bytes.size()); }
  std::uint64_t Value() const noexcept { return XXH3_64bits_digest(&state_); }

 private:
  XXH3_state_t state_;
};

// FNV-1a, 32 bits, a byte at a time: the suggestion index hashes the English
// words of the descriptions as it reads their letters, some twenty words a
// line; CacheHash needs each word made first, which costs that build a sixth
// more time. Its tables hold these hashes.
class Fnv1a32 {
 public:
  void Add(unsigned char byte) noexcept { h_ = (h_ ^ byte) * 16777619u; }
  std::uint32_t Value() const noexcept { return h_; }

 private:
  std::uint32_t h_ = 2166136261u;
};

inline std::uint32_t Fnv1a32Of(std::string_view bytes) noexcept {
  Fnv1a32 h;
  for (const char c : bytes) h.Add(static_cast<unsigned char>(c));
  return h.Value();
}

// FNV-1a, 64 bits: names a folder in a few characters (the names made so
// far must stay).
inline std::uint64_t Fnv1a64Of(std::string_view bytes) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace quillmere
