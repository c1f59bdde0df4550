#include "HeadwordIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "Cache.h"
#include "DataFile.h"
#include "WordList.h"

namespace quillmere::cli {

namespace {

constexpr char kMagic[8] = {'Q', 'M', 'H', 'W', 'I', 'D', 'X', '1'};

// What the index was made from; stored in front of its entries.
struct Header {
  char magic[8];
  std::uint64_t device, inode, size, seconds, nanoseconds, count;
};

Header HeaderOf(const struct stat& st) {
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.device = st.st_dev;
  h.inode = st.st_ino;
  h.size = static_cast<std::uint64_t>(st.st_size);
  h.seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  h.nanoseconds = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return h;
}

bool SameSource(const Header& a, const Header& b) {
  return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

bool ReadAll(int fd, void* data, std::size_t size, off_t at) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

// Hashes the headword of every line of the file; false on a read error.
bool Build(int fd, LargeVector<HeadwordIndex::Entry>& entries) {
  std::size_t capacity = 1 << 20, held = 0;
  auto buffer = std::make_unique<char[]>(capacity);
  off_t at = 0, bufferStart = 0;  // file offset of buffer[0]
  auto scan = [&](const char* begin, const char* end) {
    const char* p = begin;
    while (p < end) {
      const auto left = static_cast<std::size_t>(end - p);
      const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', left));
      if (!lineEnd) lineEnd = end;
      // A lone CR also ends a line.
      if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(lineEnd - p)))
        lineEnd = static_cast<const char*>(cr);
      const std::string_view headword = HeadwordOf(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
      if (!headword.empty())
        entries.push_back({HashHeadword(headword), static_cast<std::uint64_t>(bufferStart + (p - buffer.get()))});
      p = lineEnd;
      while (p < end && IsBreak(*p)) ++p;
    }
  };
  for (;;) {
    if (held == capacity) {
      auto bigger = std::make_unique<char[]>(capacity * 2);
      std::memcpy(bigger.get(), buffer.get(), held);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::pread(fd, buffer.get() + held, capacity - held, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      scan(buffer.get(), buffer.get() + held);
      return true;
    }
    at += n;
    const char* begin = buffer.get();
    const char* end = begin + held + n;
    const char* complete = end;
    while (complete > begin + held && !IsBreak(complete[-1])) --complete;
    if (complete == begin + held) {
      held += static_cast<std::size_t>(n);
      continue;
    }
    scan(begin, complete);
    held = static_cast<std::size_t>(end - complete);
    std::memmove(buffer.get(), complete, held);
    bufferStart += complete - begin;
  }
}

// Opens the stored index for `want`; -1 when there is none that fits.
int OpenStored(const std::string& path, const Header& want, std::uint64_t& count) {
  // O_NONBLOCK: a FIFO in its place neither hangs the open nor is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  Header h{};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, &h, sizeof h, 0) && SameSource(h, want) &&
      static_cast<std::uint64_t>(st.st_size) == sizeof h + h.count * sizeof(HeadwordIndex::Entry)) {
    count = h.count;
    return fd;
  }
  ::close(fd);
  return -1;
}

void Store(const std::string& path, Header h, const LargeVector<HeadwordIndex::Entry>& entries) {
  h.count = entries.size();
  StoreCacheFile(path, {std::string_view(reinterpret_cast<const char*>(&h), sizeof h),
                        std::string_view(reinterpret_cast<const char*>(entries.data()),
                                         entries.size() * sizeof(HeadwordIndex::Entry))});
}

// Sorts by hash, then offset: the hashes are spread evenly, so a counting
// pass on their top 16 bits leaves buckets of a few entries each.
void SortByHash(LargeVector<HeadwordIndex::Entry>& entries) {
  constexpr int kShift = 48;
  std::vector<std::size_t> starts((1 << 16) + 1);
  for (const auto& e : entries) ++starts[(e.hash >> kShift) + 1];
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  LargeVector<HeadwordIndex::Entry> sorted(entries.size());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const auto& e : entries) sorted[next[e.hash >> kShift]++] = e;
  const auto less = [](const HeadwordIndex::Entry& a, const HeadwordIndex::Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
  };
  for (std::size_t b = 0; b + 1 < starts.size(); ++b)
    std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(starts[b]),
              sorted.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), less);
  entries.swap(sorted);
}

}  // namespace

std::uint64_t HashHeadword(std::string_view bytes) noexcept {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

HeadwordIndex::~HeadwordIndex() {
  if (stored_ >= 0) ::close(stored_);
}

HeadwordIndex::HeadwordIndex(HeadwordIndex&& other) noexcept
    : entries_(std::move(other.entries_)), stored_(std::exchange(other.stored_, -1)), count_(other.count_) {}

std::optional<HeadwordIndex> HeadwordIndex::Open(const std::string& fileName, int fd, const struct stat& st) {
  const std::string path = CacheFilePath(fileName, "headwords");
  if (path.empty()) return std::nullopt;
  const Header header = HeaderOf(st);
  HeadwordIndex index;
  index.stored_ = OpenStored(path, header, index.count_);
  if (index.stored_ >= 0) return index;
  index.entries_.reserve(static_cast<std::size_t>(st.st_size / 64));
  if (!Build(fd, index.entries_)) throw FileError("Unable to open file \"" + fileName + "\"");
  SortByHash(index.entries_);
  index.count_ = index.entries_.size();
  Store(path, header, index.entries_);
  return index;
}

HeadwordIndex::Entry HeadwordIndex::At(std::uint64_t i) const {
  if (stored_ < 0) return entries_[i];
  Entry e{~0ULL, 0};
  ReadAll(stored_, &e, sizeof e, static_cast<off_t>(sizeof(Header) + i * sizeof e));
  return e;
}

std::vector<std::uint64_t> HeadwordIndex::Candidates(std::string_view word) const {
  const std::uint64_t h = HashHeadword(word);
  // The first entry whose hash is not below h.
  std::uint64_t lo = 0, hi = count_;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (At(mid).hash < h) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::vector<std::uint64_t> offsets;
  for (Entry e; lo < count_ && (e = At(lo)).hash == h; ++lo) offsets.push_back(e.offset);
  return offsets;
}

}  // namespace quillmere::cli
