// A cached index of the data file's headwords, so that a lookup need not
// read the whole file each time (sdcv keeps such a cache for StarDict files).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Memory.h"

namespace quillmere::cli {

class HeadwordIndex {
 public:
  // The index of the file open as `fd` (named `fileName`, described by
  // `st`), read from the user's cache folder ($XDG_CACHE_HOME/quillmere or
  // ~/.cache/quillmere). A stored index is used only when it was made for
  // this state of the file (device, inode, size, modification and change
  // time) and its header and table of blocks pass their checksums; otherwise
  // it is made from the file (Make). Removes the temporary files of stores
  // that were killed. Nothing when there is no cache folder. Throws
  // FileError `Unable to open file "<fileName>"` when the file cannot be
  // read to its end.
  static std::optional<HeadwordIndex> Open(const std::string& fileName, int fd, const struct stat& st);

  // The index made from the file, and stored for the next lookups where it
  // can be; as Open, whatever is stored.
  static std::optional<HeadwordIndex> Make(const std::string& fileName, int fd, const struct stat& st);

  struct Entry {
    std::uint64_t hash, offset;
  };

  // Stores `entries` (sorted by hash, then offset) as the index of the file
  // `st` describes, named `fileName`, replacing what is stored: written to a
  // temporary file beside it and renamed. False when it cannot be stored.
  static bool Store(const std::string& fileName, const struct stat& st, std::span<const Entry> entries);

  // Offsets of the lines whose headword's key may be `key` (HeadwordKey), in
  // file order. Every line whose headword has that key is among them; the
  // caller checks each.
  // Nothing when a block of the stored index fails its checksum.
  std::optional<std::vector<std::uint64_t>> Candidates(std::string_view key) const;

  ~HeadwordIndex();
  HeadwordIndex(HeadwordIndex&& other) noexcept;
  HeadwordIndex& operator=(HeadwordIndex&&) = delete;

 private:
  HeadwordIndex() = default;
  // The entries of block `b`, read and checked when stored.
  bool ReadBlock(std::uint64_t b, std::vector<Entry>& out) const;

  // By hash, then offset: in memory when just made, else read from the
  // stored index a block at a time.
  LargeVector<Entry> entries_;
  struct Fence {
    std::uint64_t firstHash, sum;  // of each block of entries
  };
  std::vector<Fence> fences_;
  int stored_ = -1;
  std::uint64_t count_ = 0;
};

// Headwords of at most this many bytes are indexed and compared by their
// key; longer ones as they are.
inline constexpr std::uint64_t kNormalisedHeadword = 1 << 20;

// What a headword is indexed and looked up by: find::NormalKey, case kept.
std::string_view HeadwordKey(std::string_view headword, std::string& storage);

// The hash of a headword's key in the index: CacheHash (a long headword,
// read in pieces, through CacheHasher).
std::uint64_t HashHeadword(std::string_view bytes) noexcept;

}  // namespace quillmere::cli
