#include "core/DescriptionSearch.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/ByteText.h"
#include "core/Memory.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere {
namespace {

constexpr std::string_view kMatchNumber = "Match Number: ";
constexpr std::string_view kRule = "####################";

bool IsLetter(unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Finds `query` in text[from, to). With `fold` (a query of letters only) a
// byte matches a query letter in either case: (b | 0x20) == (q | 0x20) holds
// exactly for the two cases of a letter q.
//
// Candidates are filtered on two anchor bytes of the query, 16 positions at a
// time, and then compared whole.
class Finder {
 public:
  Finder(std::string_view query, bool fold) noexcept : q_(query), or_(fold ? 0x20 : 0) {
    const auto* q = reinterpret_cast<const unsigned char*>(query.data());
    last_ = query.size() - 1;
    // A multi-byte character starts with a lead byte shared by its whole
    // script (0xE0 for Bengali): anchor on its last byte instead.
    first_ = 0;
    if (StartsLongUtf8(q[0]))
      while (first_ < last_ && IsUtf8Continuation(q[first_ + 1])) ++first_;
    a1_ = static_cast<unsigned char>(q[first_] | or_);
    a2_ = static_cast<unsigned char>(q[last_] | or_);
  }

  // Position of the first match starting in [from, to - size), or `to`.
  const char* Find(const char* from, const char* to) const noexcept {
    if (static_cast<std::size_t>(to - from) < q_.size()) return to;
    const char* const stop = to - last_;  // last possible start + 1
    const char* p = from;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2)
      if (const char* hit = ScanAvx2(p, stop)) return hit;
#endif
#if defined(__SSE2__)
    const __m128i orv = _mm_set1_epi8(static_cast<char>(or_));
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(a1_));
    const __m128i v2 = _mm_set1_epi8(static_cast<char>(a2_));
    for (; p + 16 <= stop; p += 16) {
      const __m128i b1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first_)), orv);
      const __m128i b2 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last_)), orv);
      unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(b1, v1), _mm_cmpeq_epi8(b2, v2))));
      while (mask) {
        const char* c = p + __builtin_ctz(mask);
        if (Equal(c)) return c;
        mask &= mask - 1;
      }
    }
#endif
    for (; p < stop; ++p) {
      if (static_cast<unsigned char>(p[first_] | or_) == a1_ && static_cast<unsigned char>(p[last_] | or_) == a2_ &&
          Equal(p))
        return p;
    }
    return to;
  }

 private:
#if defined(__x86_64__) && defined(__GNUC__)
  // The filter 64 positions a round, then 32; leaves p where it stopped.
  __attribute__((target("avx2"))) const char* ScanAvx2(const char*& p, const char* stop) const noexcept {
    const __m256i orv = _mm256_set1_epi8(static_cast<char>(or_));
    const __m256i v1 = _mm256_set1_epi8(static_cast<char>(a1_));
    const __m256i v2 = _mm256_set1_epi8(static_cast<char>(a2_));
    auto candidates = [&](const char* at) __attribute__((target("avx2"))) {
      const __m256i b1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + first_)), orv);
      const __m256i b2 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last_)), orv);
      return static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(b1, v1), _mm256_cmpeq_epi8(b2, v2))));
    };
    auto check = [this](const char* at, unsigned mask) -> const char* {
      for (; mask; mask &= mask - 1)
        if (Equal(at + __builtin_ctz(mask))) return at + __builtin_ctz(mask);
      return nullptr;
    };
    for (; p + 64 <= stop; p += 64) {
      const unsigned lo = candidates(p), hi = candidates(p + 32);
      if (!(lo | hi)) continue;
      if (const char* hit = check(p, lo)) return hit;
      if (const char* hit = check(p + 32, hi)) return hit;
    }
    if (p + 32 <= stop) {
      if (const char* hit = check(p, candidates(p))) return hit;
      p += 32;
    }
    return nullptr;
  }
#endif

  bool Equal(const char* p) const noexcept {
    if (!or_) return std::memcmp(p, q_.data(), q_.size()) == 0;
    for (std::size_t i = 0; i < q_.size(); ++i)
      if ((p[i] | 0x20) != (q_[i] | 0x20)) return false;
    return true;
  }

  std::string_view q_;
  unsigned char or_;
  std::size_t first_, last_;
  unsigned char a1_, a2_;
};

std::size_t DecimalLength(std::int64_t n) noexcept {
  std::size_t len = 1;
  while (n >= 10) n /= 10, ++len;
  return len;
}

}  // namespace

bool IsAsciiLettersOnly(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsLetter(static_cast<unsigned char>(c))) return false;
  return true;
}

std::vector<std::size_t> FindMatchingLines(std::string_view query, const EntryList& lines) {
  std::vector<std::size_t> matches;
  if (query.empty() || lines.empty()) return matches;
  const std::size_t n = lines.size();
  // Room for every line: pages are touched only as matches fill them, and a
  // search that matches most lines copies nothing while it grows.
  matches.reserve(n);

  if (query.find_first_of("\r\n") != std::string_view::npos) {
    // Such a query could run across the breaks between lines in the text.
    for (std::size_t i = 0; i < n; ++i)
      if (lines[i].find(query) != std::string_view::npos) matches.push_back(i);
    return matches;
  }

  // The text holds every line followed by CR LF, and a query without CR or LF
  // can only match inside one line: search the text as a whole, and on a match
  // go on from the start of the next line.
  const Finder finder(query, IsAsciiLettersOnly(query));
  const std::string_view text = lines.text();
  const char* const base = text.data();
  const char* const end = base + text.size();
  const std::uint64_t* const starts = lines.offsets();
  std::size_t line = 0;
  for (const char* p = base;;) {
    const char* hit = finder.Find(p, end);
    if (hit == end) break;
    // The line holding the hit: the last start at or before it.
    const auto at = static_cast<std::uint64_t>(hit - base);
    line = static_cast<std::size_t>(std::upper_bound(starts + line + 1, starts + n + 1, at) - starts) - 1;
    matches.push_back(line);
    if (++line == n) break;
    p = base + starts[line];
  }
  return matches;
}

SearchResultText::Piece SearchResultText::PieceOf(std::size_t match, std::size_t part) const noexcept {
  switch (part) {
    case 0:
      return {kMatchNumber, true};
    case 1:
      return {kRule, false};
    case 2:
      return {lines_[matches_[match]], false};
    default:
      return {{}, false};
  }
}

std::string SearchResultText::Line(std::size_t i) const {
  const Piece piece = PieceOf(i / kLinesPerMatch, i % kLinesPerMatch);
  std::string line(piece.bytes);
  if (piece.numbered) line += std::to_string(i / kLinesPerMatch + 1);
  return line;
}

std::string SearchResultText::Text() const {
  std::size_t total = 0;
  for (std::size_t k = 0; k < matches_.size(); ++k)
    for (std::size_t part = 0; part < kLinesPerMatch; ++part) {
      const Piece piece = PieceOf(k, part);
      total += piece.bytes.size() + (piece.numbered ? DecimalLength(static_cast<std::int64_t>(k + 1)) : 0) +
               kLineBreak.size();
    }

  std::string out;
  out.reserve(total);
  HintLargeRegion(out.data(), total);
  out.resize(total);
  char* w = out.data();
  char* const end = w + total;
  for (std::size_t k = 0; k < matches_.size(); ++k)
    for (std::size_t part = 0; part < kLinesPerMatch; ++part) {
      const Piece piece = PieceOf(k, part);
      if (!piece.bytes.empty()) w = std::copy(piece.bytes.begin(), piece.bytes.end(), w);
      if (piece.numbered) w = std::to_chars(w, end, k + 1).ptr;
      w = std::copy(kLineBreak.begin(), kLineBreak.end(), w);
    }
  return out;
}

SearchResult SearchDescriptions(std::string_view query, const EntryList& lines) {
  const SearchResultText result(lines, FindMatchingLines(query, lines));
  return {result.Text(), static_cast<std::int64_t>(result.matchCount())};
}

}  // namespace quillmere
