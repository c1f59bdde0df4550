// The dictionary order of lines, and sorting and merging in it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/EntryList.h"

namespace quillmere {

// The dictionary order: unsigned bytes, with 'a'-'z' compared as 'A'-'Z'.
// Below 0 when a sorts before b, above 0 after, 0 when the lines differ at
// most in ASCII case. Reads the bytes in place; allocates nothing.
int CompareEntries(std::string_view a, std::string_view b) noexcept;

// CompareEntries, with ties broken by plain byte order: a strict total order
// on lines, the order `LC_ALL=C sort -f` gives.
bool EntryLess(std::string_view a, std::string_view b) noexcept;

// Sorts the lines into EntryLess order.
void SortLines(std::span<std::string_view> lines);

// All lines of `base` and `sorted` (in EntryLess order already) in EntryLess
// order. When `base` is in order too, the two are only merged.
// The lines of `a` that `b` lacks, counting repeats, in EntryLess order.
std::vector<std::string_view> LinesNotIn(const EntryList& a, const EntryList& b);

EntryList MergeSorted(const EntryList& base, std::span<const std::string_view> sorted);

// All lines of `base` and `added` in EntryLess order. When `base` is already
// in order only `added` is sorted and merged in.
EntryList SortEntries(const EntryList& base, std::span<const std::string> added);

}  // namespace quillmere
