#include "cli/commands/Lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cli/HeadwordIndex.h"
#include "cli/LineBlocks.h"
#include "core/ByteText.h"
#include "core/DataFile.h"
#include "core/EntryLine.h"
#include "core/Hash.h"
#include "core/WordList.h"
#include "core/file/FileJournal.h"
#include "core/file/FileRead.h"
#include "find/NormalForm.h"

namespace quillmere::cli::commands {

namespace {

bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

#if defined(__x86_64__)
// The line start filter's vector steps (Scan::BlockVector), 16 bytes at a time
// and 32. Hits gives the positions p + i whose byte before is one of the
// first two `wanted` (CR, LF) and whose byte and byte `last` further are the
// other two. No vector passes between functions: the AVX2 ones stay inside
// AVX2 code.
struct Sse2 {
  using V = __m128i;
  static constexpr std::ptrdiff_t kWidth = 16;
  static void Fill(V* wanted, const char* bytes) {
    for (int i = 0; i < 4; ++i) wanted[i] = _mm_set1_epi8(bytes[i]);
  }
  static unsigned Hits(const char* p, std::size_t last, const V* wanted) {
    const auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const V*>(q)); };
    const V before = load(p - 1), at = load(p), tail = load(p + last);
    const V start = _mm_or_si128(_mm_cmpeq_epi8(before, wanted[0]), _mm_cmpeq_epi8(before, wanted[1]));
    const V word = _mm_and_si128(_mm_cmpeq_epi8(at, wanted[2]), _mm_cmpeq_epi8(tail, wanted[3]));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(start, word)));
  }
};
struct Avx2 {
  using V = __m256i;
  static constexpr std::ptrdiff_t kWidth = 32;
  __attribute__((target("avx2"))) static void Fill(V* wanted, const char* bytes) {
    for (int i = 0; i < 4; ++i) wanted[i] = _mm256_set1_epi8(bytes[i]);
  }
  __attribute__((target("avx2"))) static unsigned Hits(const char* p, std::size_t last, const V* wanted) {
    const V before = _mm256_loadu_si256(reinterpret_cast<const V*>(p - 1));
    const V at = _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    const V tail = _mm256_loadu_si256(reinterpret_cast<const V*>(p + last));
    const V start = _mm256_or_si256(_mm256_cmpeq_epi8(before, wanted[0]), _mm256_cmpeq_epi8(before, wanted[1]));
    const V word = _mm256_and_si256(_mm256_cmpeq_epi8(at, wanted[2]), _mm256_cmpeq_epi8(tail, wanted[3]));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(start, word)));
  }
};
#endif

struct Scan {
  std::string_view key;  // the word's NormalKey
  HeadwordMatch match;
  std::size_t limit;
  // Line starts are filtered on the key's bytes: for a key of ASCII without
  // case folding, which only ASCII headwords equal (their own key).
  bool filter;
  std::vector<std::string> found;
  bool stopped = false;
  std::string storage;

  // Whether a headword matches the key.
  bool Matches(std::string_view headword) {
    const std::string_view k = find::NormalKey(headword, match.ignoreCase, storage);
    return match.prefix ? k.starts_with(key) : k == key;
  }

  void Found(std::string line) {
    found.push_back(std::move(line));
    if (found.size() == limit) stopped = true;
  }

  // Reports the line at `start` when its headword matches; `start` is a
  // line start within [.., end). Filtering: the line's first bytes are the key's.
  void Candidate(const char* start, const char* end) {
    const std::string_view word = key;
    if (static_cast<std::size_t>(end - start) < word.size() + 2 || std::memcmp(start, word.data(), word.size()) != 0)
      return;
    const char* lineEnd = start;
    while (lineEnd < end && !IsBreak(*lineEnd)) ++lineEnd;
    const std::string_view line(start, static_cast<std::size_t>(lineEnd - start));
    bool match;
    if (this->match.prefix) {
      // What follows the ASCII beginning may compose with it.
      const std::string_view headword = HeadwordOf(line);
      match = headword.size() >= word.size() && Matches(headword);
    } else {
      match = HeadwordIs(line, word);  // `word` holds no '['
    }
    if (match) Found(std::string(line));
  }

  // Every line of [begin, end), without filtering.
  void EveryLine(const char* begin, const char* end) {
    for (const char* p = begin; p < end && !stopped;) {
      const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lineEnd) lineEnd = end;
      if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(lineEnd - p)))
        lineEnd = static_cast<const char*>(cr);
      const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
      if (const std::string_view headword = HeadwordOf(line); !headword.empty() && Matches(headword))
        Found(std::string(line));
      p = lineEnd;
      while (p < end && IsBreak(*p)) ++p;
    }
  }

  // Every line start in [begin, end) whose first and |word|-th bytes are
  // the word's; `begin` is a line start.
  void Block(const char* begin, const char* end) {
    if (end - begin < 1) return;
    if (!filter) {
      EveryLine(begin, end);
      return;
    }
    const std::string_view word = key;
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

  // Filters Ops::kWidth positions at a time: the byte before is CR or LF, the
  // byte at the position is the word's first and the byte |word| - 1 further
  // its last. Gives where the scalar tail starts.
  template <typename Ops>
  [[gnu::always_inline]] const char* BlockVector(const char* p, const char* end) {
    const std::string_view word = key;
    const std::size_t last = word.size() - 1;
    const char bytes[4] = {'\r', '\n', word.front(), word.back()};
    typename Ops::V wanted[4];
    Ops::Fill(wanted, bytes);
    for (; !stopped && end - p >= static_cast<std::ptrdiff_t>(last + Ops::kWidth); p += Ops::kWidth) {
      const unsigned hits = Ops::Hits(p, last, wanted);
      for (unsigned mask = hits; mask && !stopped; mask &= mask - 1) Candidate(p + __builtin_ctz(mask), end);
    }
    return p;
  }
  const char* BlockSse2(const char* p, const char* end) { return BlockVector<Sse2>(p, end); }
  __attribute__((target("avx2"))) const char* BlockAvx2(const char* p, const char* end) {
    return BlockVector<Avx2>(p, end);
  }
#endif
};

// The line that starts at `offset`, without its line break.
std::string ReadLineAt(int fd, const std::string& fileName, std::uint64_t offset, std::uint64_t to) {
  const std::uint64_t end = FindByte(fd, fileName, offset, to, "\r\n").first;
  std::string line(static_cast<std::size_t>(end - offset), '\0');
  if (file::ReadAt(fd, line.data(), line.size(), offset) != static_cast<std::ptrdiff_t>(line.size()))
    throw FileError(file::Quoted("Unable to open file ", fileName));
  return line;
}

// Scans the lines that start in [from, to); `from` is a line start. A line
// too long for a block is decided on its first bytes and read whole only
// when it matches. Throws FileError on a read error.
void ScanRange(int fd, const std::string& fileName, std::uint64_t from, std::uint64_t to, Scan& scan) {
  LineBlockReader reader;
  reader.blockSize = std::max<std::size_t>(reader.blockSize, scan.key.size() + 2);
  reader.block = [&](const char* begin, const char* end, std::uint64_t) {
    scan.Block(begin, end);
    return !scan.stopped;
  };
  reader.longLine = [&](std::uint64_t offset, std::string_view head) {
    std::uint64_t bracket = head.find('[');
    if (bracket == std::string_view::npos) {
      if (scan.filter && !head.starts_with(scan.key)) return true;
      const auto [at, stop] = FindByte(fd, fileName, offset + head.size(), to, "[\r\n");
      if (stop != '[') return true;
      bracket = at - offset;
    }
    const std::uint64_t length = HeadwordLengthBefore(bracket);
    if (length == 0) return true;
    bool match;
    if (scan.filter && !scan.match.prefix) {
      match = length == scan.key.size() && head.starts_with(scan.key);
    } else if (length > kNormalisedHeadword) {
      match = scan.match.prefix && head.starts_with(scan.key);
    } else {
      std::string headword(static_cast<std::size_t>(length), '\0');
      if (file::ReadAt(fd, headword.data(), headword.size(), offset) != static_cast<std::ptrdiff_t>(headword.size()))
        throw FileError(file::Quoted("Unable to open file ", fileName));
      match = scan.Matches(headword);
    }
    if (match) scan.Found(ReadLineAt(fd, fileName, offset, to));
    return !scan.stopped;
  };
  reader.Read(fd, fileName, from, to);
}

// Whether a line starts at `offset`: the file's start, or a byte after a line break.
bool LineStartsAt(int fd, const std::string& fileName, std::uint64_t offset) {
  if (offset == 0) return true;
  char before = 0;
  if (file::ReadAt(fd, &before, 1, offset - 1) < 0) throw FileError(file::Quoted("Unable to open file ", fileName));
  return before == '\r' || before == '\n';
}

// The hash of the key of the headword of the line at `offset` (HeadwordKey),
// and whether that key is `key`.
std::pair<std::uint64_t, bool> HeadwordAt(int fd, const std::string& fileName, std::uint64_t offset, std::uint64_t size,
                                          std::string_view key) {
  const auto [bracket, stop] = FindByte(fd, fileName, offset, size, "[\r\n");
  const std::uint64_t length = stop == '[' ? HeadwordLengthBefore(bracket - offset) : 0;
  if (length == 0) return {HashHeadword({}), false};
  if (length <= kNormalisedHeadword) {
    std::string headword(static_cast<std::size_t>(length), '\0');
    if (file::ReadAt(fd, headword.data(), headword.size(), offset) != static_cast<std::ptrdiff_t>(headword.size()))
      throw FileError(file::Quoted("Unable to open file ", fileName));
    std::string storage;
    const std::string_view k = HeadwordKey(headword, storage);
    return {HashHeadword(k), k == key};
  }
  CacheHasher hash;
  std::string piece(1 << 20, '\0');
  bool same = length == key.size();
  for (std::uint64_t at = offset; at < offset + length;) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), offset + length - at)));
    if (file::ReadAt(fd, piece.data(), piece.size(), at) != static_cast<std::ptrdiff_t>(piece.size()))
      throw FileError(file::Quoted("Unable to open file ", fileName));
    if (same) same = key.substr(static_cast<std::size_t>(at - offset), piece.size()) == piece;
    hash.Add(piece);
    at += piece.size();
  }
  return {hash.Value(), same};
}

// The lines whose headword's key is `word`, from the cached index of the file. The
// candidates the index gives must be in file order, each at a line start
// whose headword has the word's hash: an index that fails this, or its own
// checksums, is made again from the file, once. Nothing when there is no cache folder, or the index
// made again fails too.
std::optional<std::vector<std::string>> LookUpInIndex(const std::string& fileName, int fd, const struct stat& st,
                                                      std::string_view word, std::size_t limit) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t hash = HashHeadword(word);
  for (const bool remake : {false, true}) {
    const std::optional<HeadwordIndex> index =
        remake ? HeadwordIndex::Make(fileName, fd, st) : HeadwordIndex::Open(fileName, fd, st);
    if (!index) return std::nullopt;
    const std::optional<std::vector<std::uint64_t>> offsets = index->Candidates(word);
    if (!offsets) continue;
    std::vector<std::string> found;
    bool consistent = std::adjacent_find(offsets->begin(), offsets->end(), std::greater_equal<>()) == offsets->end();
    for (const std::uint64_t offset : *offsets) {
      if (!consistent) break;
      if (offset >= size || !LineStartsAt(fd, fileName, offset)) {
        consistent = false;
        break;
      }
      const auto [headwordHash, same] = HeadwordAt(fd, fileName, offset, size, word);
      if (headwordHash != hash) {
        consistent = false;
        break;
      }
      if (!same || found.size() == limit) continue;
      found.push_back(ReadLineAt(fd, fileName, offset, size));
    }
    if (consistent) return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> FindHeadwordLines(const std::string& fileName, std::string_view word, HeadwordMatch match,
                                           std::size_t limit, FileNotes* notes, std::uint64_t indexAbove) {
  // Read as the window loads it: a regular file only, under a shared lock,
  // after what a crashed save left behind is cleaned up.
  const file::Fd held = file::OpenForReading(fileName, file::Clock::now() + kLoadLockWait, notes);
  struct stat st {};
  if (!held || ::fstat(held.get(), &st) != 0) throw FileError(file::Quoted("Unable to open file ", fileName));
  const int fd = held.get();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The lines: the whole file, or what a rewrite cut short stands for.
  std::uint64_t from = 0, to = size;
  std::vector<file::Range> parts;
  if (const auto view = file::FindJournal(fd, size)) {
    parts = view->parts;
    from = parts.front().offset;
    to = from + parts.front().length;
    if (notes) notes->push_back(file::JournalNote(fileName, *view, false));
  }
  if (word.empty() || limit == 0 || word.find_first_of("[\r\n") != std::string_view::npos) return {};
  std::string storage;
  const std::string_view key = find::NormalKey(word, match.ignoreCase, storage);
  const bool filter = !match.ignoreCase && std::all_of(key.begin(), key.end(),
                                                       [](char c) { return IsAscii(static_cast<unsigned char>(c)); });
  if (parts.size() > 1) {
    // The content and what was written after the rewrite's record.
    Scan scan{key, match, limit, filter, {}, false, {}};
    for (const file::Range& part : parts) ScanRange(fd, fileName, part.offset, part.offset + part.length, scan);
    return std::move(scan.found);
  }

  // An exact lookup in a large file reads only the lines the cached index
  // points to.
  if (!match.prefix && !match.ignoreCase && to - from == size && size > indexAbove)
    if (auto found = LookUpInIndex(fileName, fd, st, key, limit)) return std::move(*found);

  // A large range is scanned in two halves at once.
  constexpr std::uint64_t kSplitAbove = 16 << 20;
  const std::uint64_t split =
      to - from > kSplitAbove ? FindByte(fd, fileName, from + (to - from) / 2 - 1, to, "\r\n").first + 1 : to;
  Scan first{key, match, limit, filter, {}, false, {}};
  if (split >= to) {
    ScanRange(fd, fileName, from, to, first);
    return std::move(first.found);
  }
  Scan second{key, match, limit, filter, {}, false, {}};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      ScanRange(fd, fileName, split, to, second);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    ScanRange(fd, fileName, from, split, first);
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

}  // namespace quillmere::cli::commands
