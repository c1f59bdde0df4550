// A cached index of the data file's headwords, so that a lookup need not
// read the whole file each time (sdcv keeps such a cache for StarDict files).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Memory.h"

namespace quillmere::cli {

class HeadwordIndex {
 public:
  // The index of the file open as `fd` (named `fileName`, described by
  // `st`), read from the user's cache folder ($XDG_CACHE_HOME/quillmere or
  // ~/.cache/quillmere). When it is missing, or was made for another state of
  // the file (device, inode, size or modification time differ), it is made
  // from the file and stored there for the next lookups. Nothing when there
  // is no cache folder; an index that cannot be stored is still given.
  // Throws FileError `Unable to open file "<fileName>"` when the file cannot
  // be read to its end.
  static std::optional<HeadwordIndex> Open(const std::string& fileName, int fd, const struct stat& st);

  // Offsets of the lines whose headword may be `word`, in file order. Every
  // line whose headword is `word` is among them; the caller checks each.
  std::vector<std::uint64_t> Candidates(std::string_view word) const;

  struct Entry {
    std::uint64_t hash, offset;
  };

  ~HeadwordIndex();
  HeadwordIndex(HeadwordIndex&& other) noexcept;
  HeadwordIndex& operator=(HeadwordIndex&&) = delete;

 private:
  HeadwordIndex() = default;
  Entry At(std::uint64_t i) const;

  // By hash, then offset: in memory when just made, else read from the
  // stored index as needed.
  LargeVector<Entry> entries_;
  int stored_ = -1;
  std::uint64_t count_ = 0;
};

// The 64-bit FNV-1a hash of `bytes`.
std::uint64_t HashHeadword(std::string_view bytes) noexcept;

}  // namespace quillmere::cli
