/*
 * Maps headword hashes to line offsets, so that a lookup can read a few blocks of a cache file
 * instead of the whole data file. Open accepts a stored index after checking its header, size and
 * fences, and keeps its descriptor; otherwise Make scans the file with Build, orders the entries
 * with SortByHash and passes them to Store. Candidates works on either form through ReadBlock,
 * with `stored_` telling where the entries are. Sort order and hash must be the same when storing
 * and when looking up.
 */
#include "cli/HeadwordIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "cli/LineBlocks.h"
#include "core/DataFile.h"
#include "core/EntryLine.h"
#include "core/Hash.h"
#include "core/WordList.h"
#include "core/file/Cache.h"
#include "core/file/FileLeftovers.h"
#include "core/file/FileSave.h"
#include "find/NormalForm.h"
#include "find/StoredIndex.h"

namespace quillmere::cli {

namespace {

// Other bytes here make SameSource refuse a stored file, so a change to the layout or to how keys
// are hashed needs a new value.
constexpr char kMagic[8] = {'Q', 'M', 'H', 'W', 'I', 'D', 'X', '4'};
constexpr std::uint64_t kBlockEntries = 256;  // 4 KiB of entries a block

// What the index was made from, and its shape; stored in front of the table
// of blocks, which is followed by its checksum and then by the entries.
struct Header {
  char magic[8];
  find::FileState state;
  std::uint64_t count, blocks;
  std::uint64_t sum;  // of everything before it
};

std::uint64_t SumOf(const void* data, std::size_t size) {
  return CacheHash(std::string_view(static_cast<const char*>(data), size));
}

Header HeaderOf(const struct stat& st) {
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.state = find::FileState::Of(st);
  return h;
}

bool SameSource(const Header& a, const Header& b) {
  return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.state == b.state;
}

// Loops because pread may return less than asked. Reaching the end of the file before `size` bytes
// is a failure too.
bool ReadAll(int fd, void* data, std::size_t size, std::uint64_t at) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

// Hashes the headword of every line of the file into `entries`. Throws
// FileError on a read error.
void Build(const std::string& fileName, int fd, std::uint64_t size, LargeVector<HeadwordIndex::Entry>& entries) {
  LineBlockReader reader;
  reader.blockSize = kNormalisedHeadword;
  std::string storage;
  reader.block = [&](const char* begin, const char* end, std::uint64_t offset) {
    for (const char* p = begin; p < end;) {
      const auto left = static_cast<std::size_t>(end - p);
      const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', left));
      if (!lineEnd) lineEnd = end;
      // A lone CR also ends a line.
      if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(lineEnd - p)))
        lineEnd = static_cast<const char*>(cr);
      const std::string_view headword = HeadwordOf(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
      // Lines without a headword get no entry. The offset kept is that of the line's first byte in
      // the file, not in the block.
      if (!headword.empty())
        entries.push_back(
            {HashHeadword(HeadwordKey(headword, storage)), offset + static_cast<std::uint64_t>(p - begin)});
      p = lineEnd;
      while (p < end && IsBreak(*p)) ++p;
    }
    return true;
  };
  // A line longer than a block: its headword is hashed as it is read.
  reader.longLine = [&](std::uint64_t offset, std::string_view head) {
    // Looks in the part already read first, then in the file; meeting a line break before `[`
    // means the line has no headword.
    std::uint64_t bracket = offset + head.find('[');
    if (head.find('[') == std::string_view::npos) {
      const auto [at, stop] = FindByte(fd, fileName, offset + head.size(), size, "[\r\n");
      if (stop != '[') return true;
      bracket = at;
    }
    const std::uint64_t length = HeadwordLengthBefore(bracket - offset), end = offset + length;
    if (length == 0) return true;
    // Must hash the same key as the block case above, or a lookup would miss headwords of lines
    // with long descriptions.
    if (length <= kNormalisedHeadword) {
      std::string headword(static_cast<std::size_t>(length), '\0');
      if (!ReadAll(fd, headword.data(), headword.size(), offset))
        throw FileError("Unable to open file \"" + fileName + "\"");
      entries.push_back({HashHeadword(HeadwordKey(headword, storage)), offset});
      return true;
    }
    // A headword over 1 MiB is hashed as it stands, starting with the bytes in `head` and going on
    // in pieces of at most 1 MiB read from the file.
    CacheHasher hash;
    hash.Add(head.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), length))));
    std::string piece;
    for (std::uint64_t at = offset + head.size(); at < end; at += piece.size()) {
      piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, end - at)));
      if (!ReadAll(fd, piece.data(), piece.size(), at)) throw FileError("Unable to open file \"" + fileName + "\"");
      hash.Add(piece);
    }
    entries.push_back({hash.Value(), offset});
    return true;
  };
  reader.Read(fd, fileName, 0, size);
}

// Sorts by hash, then offset: the hashes are spread evenly, so a counting
// pass on their top 16 bits leaves buckets of a few entries each.
void SortByHash(LargeVector<HeadwordIndex::Entry>& entries) {
  const auto less = [](const HeadwordIndex::Entry& a, const HeadwordIndex::Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
  };
  if (entries.size() < (1 << 16)) {  // fewer than the buckets
    std::sort(entries.begin(), entries.end(), less);
    return;
  }
  constexpr int kShift = 48;
  std::vector<std::size_t> starts((1 << 16) + 1);
  // Each count goes one place up, so the running sum turns starts[b] into the first position of
  // bucket b. Top bits 0, 0 and 2 give 0, 2, 2, 3: bucket 1 is empty and bucket 2 holds position 2
  // alone.
  for (const auto& e : entries) ++starts[(e.hash >> kShift) + 1];
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  LargeVector<HeadwordIndex::Entry> sorted(entries.size());
  // A separate copy advances as entries are placed; `starts` must stay intact for the bucket
  // sorts.
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const auto& e : entries) sorted[next[e.hash >> kShift]++] = e;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b)
    std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(starts[b]),
              sorted.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), less);
  entries.swap(sorted);
}

std::uint64_t BlocksOf(std::uint64_t count) { return (count + kBlockEntries - 1) / kBlockEntries; }

}  // namespace

std::string_view HeadwordKey(std::string_view headword, std::string& storage) {
  return find::NormalKey(headword, false, storage);
}

std::uint64_t HashHeadword(std::string_view bytes) noexcept { return CacheHash(bytes); }

HeadwordIndex::~HeadwordIndex() {
  if (stored_ >= 0) ::close(stored_);
}

// Takes the descriptor and leaves -1 behind, so the moved-from object does not close it.
HeadwordIndex::HeadwordIndex(HeadwordIndex&& other) noexcept
    : entries_(std::move(other.entries_)),
      fences_(std::move(other.fences_)),
      stored_(std::exchange(other.stored_, -1)),
      count_(other.count_) {}

std::optional<HeadwordIndex> HeadwordIndex::Open(const std::string& fileName, int fd, const struct stat& st) {
  const std::string path = CacheFilePath(fileName, "headwords");
  if (path.empty()) return std::nullopt;
  file::RemoveStaleTemporaries(path);
  // O_NONBLOCK: a FIFO in its place neither hangs the open nor is read.
  HeadwordIndex index;
  // Owned by `index` at once, so the destructor closes it on every way out that does not return
  // it.
  index.stored_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const int stored = index.stored_;
  Header h{};
  struct stat cached {};
  // The header's checksum is tested before its numbers are used. `count` is bounded by the data
  // file's size before the size comparison, which limits the products there; an exact match means
  // the fence and entry reads stay within the stored file.
  if (stored >= 0 && ::fstat(stored, &cached) == 0 && S_ISREG(cached.st_mode) && ReadAll(stored, &h, sizeof h, 0) &&
      h.sum == SumOf(&h, offsetof(Header, sum)) && SameSource(h, HeaderOf(st)) && h.blocks == BlocksOf(h.count) &&
      h.count <= h.state.size &&
      static_cast<std::uint64_t>(cached.st_size) == sizeof h + h.blocks * sizeof(Fence) + 8 + h.count * sizeof(Entry)) {
    index.fences_.resize(h.blocks);
    std::uint64_t sum = 0;
    if (ReadAll(stored, index.fences_.data(), h.blocks * sizeof(Fence), sizeof h) &&
        ReadAll(stored, &sum, sizeof sum, sizeof h + h.blocks * sizeof(Fence)) &&
        sum == SumOf(index.fences_.data(), h.blocks * sizeof(Fence))) {
      index.count_ = h.count;
      MarkCacheUsed(stored);
      return index;
    }
  }
  // Anything unusable falls through to a rebuild, which also replaces the stored file where it
  // can.
  return Make(fileName, fd, st);
}

std::optional<HeadwordIndex> HeadwordIndex::Make(const std::string& fileName, int fd, const struct stat& st) {
  const std::string path = CacheFilePath(fileName, "headwords");
  if (path.empty()) return std::nullopt;
  HeadwordIndex index;
  index.entries_.reserve(static_cast<std::size_t>(st.st_size / 64));
  Build(fileName, fd, static_cast<std::uint64_t>(st.st_size), index.entries_);
  SortByHash(index.entries_);
  index.count_ = index.entries_.size();

  // The result is not needed: the entries stay in memory, so this index works even when nothing
  // could be stored.
  Store(fileName, st, index.entries_);
  return index;
}

bool HeadwordIndex::Store(const std::string& fileName, const struct stat& st, std::span<const Entry> entries) {
  const std::string path = CacheFilePath(fileName, "headwords");
  if (path.empty()) return false;
  Header h = HeaderOf(st);
  h.count = entries.size();
  h.blocks = BlocksOf(h.count);
  h.sum = SumOf(&h, offsetof(Header, sum));
  std::vector<Fence> fences(h.blocks);
  // Each block's own checksum lets a lookup verify just what it reads. 600 entries make 3 blocks,
  // the last with 600 - 512 = 88.
  for (std::uint64_t b = 0; b < h.blocks; ++b) {
    const std::uint64_t first = b * kBlockEntries, n = std::min(kBlockEntries, h.count - first);
    fences[b] = {entries[first].hash, SumOf(&entries[first], n * sizeof(Entry))};
  }
  const std::uint64_t fencesSum = SumOf(fences.data(), fences.size() * sizeof(Fence));
  return StoreCacheFile(
      fileName, path,
      {std::string_view(reinterpret_cast<const char*>(&h), sizeof h),
       std::string_view(reinterpret_cast<const char*>(fences.data()), fences.size() * sizeof(Fence)),
       std::string_view(reinterpret_cast<const char*>(&fencesSum), sizeof fencesSum),
       std::string_view(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(Entry))});
}

bool HeadwordIndex::ReadBlock(std::uint64_t b, std::vector<Entry>& out) const {
  // `b` must be below BlocksOf(count_), or the subtraction wraps.
  const std::uint64_t first = b * kBlockEntries, n = std::min(kBlockEntries, count_ - first);
  out.resize(n);
  if (stored_ < 0) {
    std::copy_n(entries_.begin() + static_cast<std::ptrdiff_t>(first), n, out.begin());
    return true;
  }
  // Skips the header, the fences and their 8-byte checksum, the order in which Store wrote them.
  const std::uint64_t at = sizeof(Header) + fences_.size() * sizeof(Fence) + 8 + first * sizeof(Entry);
  return ReadAll(stored_, out.data(), n * sizeof(Entry), at) &&
         SumOf(out.data(), n * sizeof(Entry)) == fences_[b].sum && out[0].hash == fences_[b].firstHash;
}

std::optional<std::vector<std::uint64_t>> HeadwordIndex::Candidates(std::string_view key) const {
  const std::uint64_t h = HashHeadword(key);
  std::vector<std::uint64_t> offsets;
  const std::uint64_t blocks = BlocksOf(count_);
  std::uint64_t b = 0;
  if (stored_ >= 0) {
    // The last block whose first hash is below h: a run of h may begin there.
    const auto it = std::lower_bound(fences_.begin(), fences_.end(), h,
                                     [](const Fence& f, std::uint64_t v) { return f.firstHash < v; });
    // With first hashes 10, 50, 50, 90 and h = 50, the search stops at block 1 and the scan starts
    // at block 0, which may end in 50s.
    b = it == fences_.begin() ? 0 : static_cast<std::uint64_t>(it - fences_.begin()) - 1;
  } else {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), h,
                                     [](const Entry& e, std::uint64_t v) { return e.hash < v; });
    // In memory the first match itself is found, so its block is exact. A hash above all entries
    // gives the last block or one past it, and the scan finds nothing.
    b = static_cast<std::uint64_t>(it - entries_.begin()) / kBlockEntries;
  }
  std::vector<Entry> block;
  for (; b < blocks; ++b) {
    if (!ReadBlock(b, block)) return std::nullopt;
    for (const Entry& e : block) {
      // Entries are sorted, so the first larger hash ends the run, which may have crossed block
      // borders.
      if (e.hash > h) return offsets;
      if (e.hash == h) offsets.push_back(e.offset);
    }
  }
  return offsets;
}

}  // namespace quillmere::cli
