// The one hash of what the caches and the store of versions hold (the suggestion index, quillmere-dict's
// headword index, the names of cached files): XXH3's 64 bits, from
// libxxhash's header alone. A stored file that changes the hash it holds
// changes its magic too, so that files of the old hash count as stale.
#pragma once

#include <cstdint>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quillmere::file {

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

}  // namespace quillmere::file
