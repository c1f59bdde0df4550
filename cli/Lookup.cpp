#include "Lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "DataFile.h"
#include "HeadwordIndex.h"
#include "WordList.h"

namespace quillmere::cli {

namespace {

bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

struct Scan {
  std::string_view word;
  bool prefix;
  std::size_t limit;
  std::vector<std::string> found;
  bool stopped = false;

  // Reports the line at `start` when its headword matches; `start` is a
  // line start within [.., end).
  void Candidate(const char* start, const char* end) {
    if (static_cast<std::size_t>(end - start) < word.size() + 2 || std::memcmp(start, word.data(), word.size()) != 0)
      return;
    const char* lineEnd = start;
    while (lineEnd < end && !IsBreak(*lineEnd)) ++lineEnd;
    // The headword ends one byte before the line's first '['; `word` holds no '['.
    const char* after = start + word.size();
    bool match;
    if (prefix) {
      const void* bracket =
          after < lineEnd ? std::memchr(after, '[', static_cast<std::size_t>(lineEnd - after)) : nullptr;
      match = bracket && static_cast<const char*>(bracket) > after;
    } else {
      match = lineEnd - after >= 2 && after[1] == '[';
    }
    if (!match) return;
    found.emplace_back(start, static_cast<std::size_t>(lineEnd - start));
    if (found.size() == limit) stopped = true;
  }

  // Every line start in [begin, end) whose first and |word|-th bytes are
  // the word's; `begin` is a line start.
  void Block(const char* begin, const char* end) {
    if (end - begin < 1) return;
    Candidate(begin, end);
    const char* p = begin + 1;
#if defined(__x86_64__)
    if (HasAvx2()) {
      p = BlockAvx2(p, end);
    } else {
      p = BlockSse2(p, end);
    }
#endif
    for (; !stopped && p < end; ++p)
      if (IsBreak(p[-1]) && *p == word.front()) Candidate(p, end);
  }

#if defined(__x86_64__)
  static bool HasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
  }

  // Filters 16 positions at a time: the byte before is CR or LF, the byte at
  // the position is the word's first and the byte |word| - 1 further its
  // last. Gives where the scalar tail starts.
  const char* BlockSse2(const char* p, const char* end) {
    const std::size_t last = word.size() - 1;
    const __m128i first = _mm_set1_epi8(word.front()), final = _mm_set1_epi8(word.back());
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; !stopped && end - p >= static_cast<std::ptrdiff_t>(last + 16); p += 16) {
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last));
      const __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(before, lf)),
                                        _mm_and_si128(_mm_cmpeq_epi8(at, first), _mm_cmpeq_epi8(tail, final)));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask && !stopped; mask &= mask - 1)
        Candidate(p + __builtin_ctz(mask), end);
    }
    return p;
  }

  __attribute__((target("avx2"))) const char* BlockAvx2(const char* p, const char* end) {
    const std::size_t last = word.size() - 1;
    const __m256i first = _mm256_set1_epi8(word.front()), final = _mm256_set1_epi8(word.back());
    const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
    for (; !stopped && end - p >= static_cast<std::ptrdiff_t>(last + 32); p += 32) {
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + last));
      const __m256i hit =
          _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(before, lf)),
                           _mm256_and_si256(_mm256_cmpeq_epi8(at, first), _mm256_cmpeq_epi8(tail, final)));
      for (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask && !stopped; mask &= mask - 1)
        Candidate(p + __builtin_ctz(mask), end);
    }
    return p;
  }
#endif
};

// Scans the lines that start in [from, to) (to < 0: up to the end of the
// file); `from` is a line start. Throws FileError on a read error.
void ScanRange(int fd, const std::string& fileName, off_t from, off_t to, Scan& scan) {
  // Blocks small enough to stay in the processor's cache; a longer line
  // makes the buffer grow.
  std::size_t capacity = 128 * 1024, held = 0;
  auto buffer = std::make_unique<char[]>(capacity);
  off_t at = from;
  for (;;) {
    if (held == capacity) {
      auto bigger = std::make_unique<char[]>(capacity * 2);
      std::memcpy(bigger.get(), buffer.get(), held);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    std::size_t want = capacity - held;
    if (to >= 0) want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), to - at));
    const ssize_t n = want ? ::pread(fd, buffer.get() + held, want, at) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Unable to open file \"" + fileName + "\"");
    if (n == 0) {
      scan.Block(buffer.get(), buffer.get() + held);
      return;
    }
    at += n;
    const char* begin = buffer.get();
    const char* end = begin + held + n;
    const char* complete = end;  // after the last line break
    while (complete > begin + held && !IsBreak(complete[-1])) --complete;
    if (complete == begin + held) {
      // No break in what was read: keep reading into the same line.
      held += static_cast<std::size_t>(n);
      continue;
    }
    scan.Block(begin, complete);
    if (scan.stopped) return;
    held = static_cast<std::size_t>(end - complete);
    std::memmove(buffer.get(), complete, held);
  }
}

// The start of the first line that starts at or after `middle`, or -1.
// Throws FileError on a read error.
off_t LineStartFrom(int fd, const std::string& fileName, off_t middle) {
  char block[4096];
  for (off_t at = middle - 1;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Unable to open file \"" + fileName + "\"");
    if (n == 0) return -1;
    for (ssize_t i = 0; i < n; ++i)
      if (IsBreak(block[i])) return at + i + 1;
    at += n;
  }
}

// The line that starts at `offset`, without its line break.
std::string ReadLineAt(int fd, const std::string& fileName, std::uint64_t offset) {
  std::string line;
  char block[1024];
  for (off_t at = static_cast<off_t>(offset);;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Unable to open file \"" + fileName + "\"");
    const char* end = std::find_if(block, block + n, IsBreak);
    line.append(block, static_cast<std::size_t>(end - block));
    if (n == 0 || end != block + n) return line;
    at += n;
  }
}

}  // namespace

std::vector<std::string> FindHeadwordLines(const std::string& fileName, std::string_view word, bool prefix,
                                           std::size_t limit) {
  // Read as the window loads it: a regular file only, under a shared lock,
  // after what a crashed save left behind is cleaned up.
  const file::Fd held = file::OpenForReading(fileName, file::Clock::now() + kLoadLockWait);
  struct stat st {};
  if (!held || ::fstat(held.get(), &st) != 0) throw FileError(file::Quoted("Unable to open file ", fileName));
  const int fd = held.get();
  if (word.empty() || limit == 0 || word.find_first_of("[\r\n") != std::string_view::npos) return {};

  // An exact lookup in a large file reads only the lines the cached index
  // points to.
  constexpr off_t kIndexAbove = 4 << 20;
  if (!prefix && st.st_size > kIndexAbove) {
    if (const auto index = HeadwordIndex::Open(fileName, fd, st)) {
      std::vector<std::string> found;
      for (const std::uint64_t offset : index->Candidates(word)) {
        std::string line = ReadLineAt(fd, fileName, offset);
        if (HeadwordOf(line) != word) continue;
        found.push_back(std::move(line));
        if (found.size() == limit) break;
      }
      return found;
    }
  }

  // A large file is scanned in two halves at once.
  constexpr off_t kSplitAbove = 16 << 20;
  const off_t split = st.st_size > kSplitAbove ? LineStartFrom(fd, fileName, st.st_size / 2) : -1;
  Scan first{word, prefix, limit, {}};
  if (split < 0) {
    ScanRange(fd, fileName, 0, -1, first);
    return std::move(first.found);
  }
  Scan second{word, prefix, limit, {}};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      ScanRange(fd, fileName, split, -1, second);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    ScanRange(fd, fileName, 0, split, first);
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  for (std::string& line : second.found) {
    if (first.found.size() == limit) break;
    first.found.push_back(std::move(line));
  }
  return std::move(first.found);
}

}  // namespace quillmere::cli
