/*
 * Orders byte-string lines without regard to ASCII case, and merges and subtracts lists in that
 * order. Bulk sorting wraps views of the lines in records carrying an eight-byte integer key,
 * sorts those, on two threads when there are many, and writes the views back, so line bytes stay
 * where they are. Merging walks two ordered sequences into one builder, and subtraction sorts both
 * sides first. Everything relies on one comparison in which only byte-identical lines tie, so
 * unstable sorts still give a single result.
 */
#include "core/EntryOrder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <thread>
#include <vector>

#include "core/Memory.h"

namespace quillmere {
namespace {

// Multiplying this by a byte value repeats that value in all eight bytes.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Maps each byte 'a'-'z' of the word to 'A'-'Z', all others unchanged.
constexpr std::uint64_t FoldWord(std::uint64_t x) noexcept {
  // With the top bits cleared, the additions below cannot carry into the next byte. For 'k'
  // (0x6B), adding 0x1F gives 0x8A, top bit set, and adding 5 gives 0x70, top bit clear, so it is
  // a lower-case letter; 0x80 >> 2 is the 0x20 subtracted, giving 0x4B, 'K'.
  const std::uint64_t low7 = x & (kOnes * 0x7F);
  const std::uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');
  const std::uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t lower = atLeastA & ~aboveZ & ~x & (kOnes * 0x80);
  return x - (lower >> 2);
}

// Bytes [at, at + 8) of s, folded, zero-padded, as a number whose order is
// their order under CompareEntries.
std::uint64_t KeyAt(std::string_view s, std::size_t at) noexcept {
  std::uint64_t x = 0;
  if (at < s.size()) std::memcpy(&x, s.data() + at, std::min<std::size_t>(8, s.size() - at));
  x = FoldWord(x);
  // The first byte of the line must be the most significant for integer order to match byte order.
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}

// The sort overwrites keys at differing depths, so afterwards only the lines can be compared.
struct Record {
  std::uint64_t key;  // KeyAt(line, depth) for the depth being sorted
  std::string_view line;
};

// Sorts records into EntryLess order. Keys are compared first, eight folded
// bytes at a time; where keys are equal the next eight bytes are loaded for
// that run only, so most comparisons never touch the lines.
void SortRecords(Record* first, Record* last) {
  struct Task {
    Record *b, *e;
    std::size_t depth;
  };
  auto byLine = [](const Record& a, const Record& b) { return EntryLess(a.line, b.line); };
  // An explicit stack instead of recursion, which long shared prefixes would make deep. Pending
  // ranges never overlap, so their order does not matter.
  std::vector<Task> tasks{{first, last, 0}};
  while (!tasks.empty()) {
    const Task t = tasks.back();
    tasks.pop_back();
    std::sort(t.b, t.e, [](const Record& a, const Record& b) { return a.key < b.key; });
    for (Record* r = t.b; r != t.e;) {
      Record* q = r + 1;
      while (q != t.e && q->key == r->key) ++q;
      if (q - r <= 16) {
        std::sort(r, q, byLine);
      } else {
        // Lines that end within these eight bytes are folded prefixes of the
        // longer ones and come first.
        const std::size_t next = t.depth + 8;
        Record* longer = std::partition(r, q, [next](const Record& x) { return x.line.size() <= next; });
        std::sort(r, longer, byLine);
        for (Record* x = longer; x != q; ++x) x->key = KeyAt(x->line, next);
        // The depth grows by eight and only lines reaching past it remain, so the loop ends even
        // for identical lines.
        if (longer != q) tasks.push_back({longer, q, next});
      }
      r = q;
    }
  }
}

// SortRecords, with the two halves of a large range sorted on two threads
// and then merged.
void SortRecordsOnTwoThreads(Record* first, Record* last) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n < (std::size_t{1} << 16) || std::thread::hardware_concurrency() < 2) {
    SortRecords(first, last);
    return;
  }
  Record* middle = first + n / 2;
  std::exception_ptr failure;
  std::thread other([&] {
    try {
      SortRecords(middle, last);
    } catch (...) {
      // An exception leaving the thread function would end the program, so it is carried over and
      // rethrown after the join.
      failure = std::current_exception();
    }
  });
  try {
    SortRecords(first, middle);
  } catch (...) {
    // Destroying a thread that is still joinable also ends the program.
    other.join();
    throw;
  }
  other.join();
  if (failure) std::rethrow_exception(failure);
  std::inplace_merge(first, middle, last, [](const Record& a, const Record& b) { return EntryLess(a.line, b.line); });
}

bool IsSorted(const EntryList& lines) noexcept {
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (EntryLess(lines[i], lines[i - 1])) return false;
  return true;
}

}  // namespace

int CompareEntries(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t i = 0;
  // Skip equal runs eight bytes at a time.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, pa + i, 8);
    std::memcpy(&y, pb + i, 8);
    // The differing word may differ only in case, so the byte loop decides, from here to the end.
    if (x != y) break;
  }
  for (; i < n; ++i) {
    int x = pa[i], y = pb[i];
    if (x == y) continue;
    if (x >= 'a' && x <= 'z') x -= 0x20;
    if (y >= 'a' && y <= 'z') y -= 0x20;
    if (x != y) return x - y;
  }
  // One line is a folded prefix of the other, so the shorter comes first. The difference is
  // clamped because it may not fit an int.
  const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(a.size()) - static_cast<std::ptrdiff_t>(b.size());
  return d < 0 ? (d < INT32_MIN ? INT32_MIN : static_cast<int>(d)) : (d > INT32_MAX ? INT32_MAX : static_cast<int>(d));
}

bool EntryLess(std::string_view a, std::string_view b) noexcept {
  const int c = CompareEntries(a, b);
  return c != 0 ? c < 0 : a < b;
}

void SortLines(std::span<std::string_view> lines) {
  if (lines.size() <= 16) {
    std::sort(lines.begin(), lines.end(), EntryLess);
    return;
  }
  LargeVector<Record> records;
  records.reserve(lines.size());
  for (const std::string_view line : lines) records.push_back({KeyAt(line, 0), line});
  SortRecordsOnTwoThreads(records.data(), records.data() + records.size());
  for (std::size_t i = 0; i < records.size(); ++i) lines[i] = records[i].line;
}

EntryList MergeSorted(const EntryList& base, std::span<const std::string_view> sorted) {
  // The builder expects the byte count without line breaks.
  std::size_t bytes = base.text().size() - base.size() * kLineBreak.size();
  for (const std::string_view s : sorted) bytes += s.size();
  EntryList::Builder out(base.size() + sorted.size(), bytes);
  auto merge = [&](auto baseLine) {
    std::size_t i = 0;
    for (const std::string_view s : sorted) {
      // On a tie the base line goes first: base A, C with sorted B, C gives A, B, C, C.
      for (; i < base.size() && !EntryLess(s, baseLine(i)); ++i) out.Add(baseLine(i));
      out.Add(s);
    }
    for (; i < base.size(); ++i) out.Add(baseLine(i));
  };
  if (IsSorted(base)) {
    merge([&](std::size_t i) { return base[i]; });
  } else {
    LargeVector<Record> records;
    records.reserve(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) records.push_back({KeyAt(base[i], 0), base[i]});
    SortRecordsOnTwoThreads(records.data(), records.data() + records.size());
    merge([&](std::size_t i) { return records[i].line; });
  }
  return std::move(out).Finish();
}

EntryList SortEntries(const EntryList& base, std::span<const std::string> added) {
  std::vector<std::string_view> extra(added.begin(), added.end());
  SortLines(extra);
  return MergeSorted(base, extra);
}

std::vector<std::string_view> LinesNotIn(const EntryList& a, const EntryList& b) {
  std::vector<std::string_view> x(a.size()), y(b.size()), rest;
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i];
  for (std::size_t i = 0; i < b.size(); ++i) y[i] = b[i];
  SortLines(x);
  SortLines(y);
  // Repeats cancel one for one: three equal lines in a against one in b leave two. The results are
  // views into the storage of a and must not outlive it.
  std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(rest), EntryLess);
  return rest;
}

}  // namespace quillmere
