// The dictionary order: CompareEntries, EntryLess and SortEntries.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"
#include "core/NewWordBatch.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

// Holds CompareEntries, EntryLess and SortEntries to slow reference versions written here.
// CheckOrder compares every pair of lines with ReferenceCompare and keeps the signs in an n by n
// table, which it then reads to test antisymmetry and transitivity. It next splits the same lines
// into a base and an added part, has SortEntries join them, and expects what std::sort gives.
int Sign(int v) { return (v > 0) - (v < 0); }

unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The direction of the fold shows for bytes between 'Z' and 'a': '_' (0x5F) sorts after "a",
  // which counts as 'A' (0x41).
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// Unsigned bytes with a-z read as A-Z; a folded prefix sorts first.
int ReferenceCompare(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool BytesLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

void CheckOrder(FuzzedDataProvider& in) {
  // A shared start makes the lines tie over many bytes, which the sort
  // handles eight bytes at a time.
  const std::string common = in.ConsumeBool() ? in.ConsumeRandomLengthString(40) : std::string();
  const bool sortBase = in.ConsumeBool();
  const std::size_t baseCount = in.ConsumeIntegralInRange<std::size_t>(0, 64);
  std::vector<std::string> lines = ConsumeStrings(in, 96);
  for (std::string& line : lines) line.insert(0, common);

  const std::size_t n = lines.size();
  std::vector<int> cmp(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::string_view a = lines[i], b = lines[j];
      const int c = Sign(CompareEntries(a, b));
      cmp[i * n + j] = c;
      FUZZ_CHECK(c == ReferenceCompare(a, b));
      // EntryLess breaks ties by raw bytes: "AB" and "ab" compare as 0, yet "AB" is less because
      // 0x41 < 0x61.
      FUZZ_CHECK(EntryLess(a, b) == (c < 0 || (c == 0 && BytesLess(a, b))));
      // Only cells with j < i have their mirror cell filled already.
      if (j < i) FUZZ_CHECK(c == -cmp[j * n + i]);
    }
  }
  const std::size_t t = std::min<std::size_t>(n, 24);
  for (std::size_t i = 0; i < t; ++i)
    for (std::size_t j = 0; j < t; ++j)
      for (std::size_t k = 0; k < t; ++k) {
        const int ij = cmp[i * n + j], jk = cmp[j * n + k], ik = cmp[i * n + k];
        // A tie between the ends needs both steps to be ties: with ij = -1 and jk = 0, ik must be
        // -1.
        if (ij <= 0 && jk <= 0) FUZZ_CHECK(ik <= 0 && (ik < 0 || (ij == 0 && jk == 0)));
      }

  // baseCount is drawn before the number of lines is known, so it is cut to n; 64 with 10 lines
  // leaves `added` empty.
  std::vector<std::string> base(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(baseCount, n)));
  const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(base.size()), lines.end());
  if (sortBase) std::sort(base.begin(), base.end(), EntryLess);
  const EntryList sorted = SortEntries(EntryList::FromLines(base), added);

  // EntryLess orders distinct lines strictly, so the sorted list is unique.
  std::vector<std::string> expected = lines;
  std::sort(expected.begin(), expected.end(), EntryLess);
  FUZZ_CHECK(ToLines(sorted) == expected);
  for (std::size_t i = 1; i < sorted.size(); ++i) FUZZ_CHECK(!EntryLess(sorted[i], sorted[i - 1]));
  // The same multiset of lines, by plain byte order.
  std::vector<std::string> got = ToLines(sorted);
  std::sort(got.begin(), got.end());
  std::sort(lines.begin(), lines.end());
  FUZZ_CHECK(got == lines);
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckOrder(in);
  return 0;
}
