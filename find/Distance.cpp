/*
 * Measures how far apart two words are, in two ways. PatternDistance counts byte edits and
 * prepares its pattern once for many texts, holding a whole column of the edit table in machine
 * words. ClusterDistance splits both words into clusters and fills the table row by row with
 * graded costs from ClusterCost. Both stop early once the result must exceed the limit.
 */
#include "find/Distance.h"

#include <algorithm>
#include <vector>

#include "find/Script.h"

namespace quillmere::find {

PatternDistance::PatternDistance(std::string_view pattern, const std::array<unsigned char, 256>& fold) noexcept
    : fold_(fold), m_(static_cast<int>(pattern.size())) {
  // Bit i of a byte's mask is set when the folded pattern has that byte at position i: "aba",
  // unfolded, gives 101 for 'a' and 010 for 'b'. A 65th byte would shift past the word. `fold_` is
  // a reference, so the table must outlive this object.
  for (std::size_t i = 0; i < pattern.size(); ++i)
    peq_[fold[static_cast<unsigned char>(pattern[i])]] |= std::uint64_t{1} << i;
}

int PatternDistance::operator()(std::string_view text, int limit) const noexcept {
  // Also keeps the shift by m_ - 1 below from becoming negative.
  if (m_ == 0) return static_cast<int>(text.size());
  // `pv` and `mv` mark the rows where the column rises or falls by one from the row above. Before
  // any text the column is 0, 1, ..., m_, so every step rises and the bottom cell, `score`, is m_.
  // Bits above m_ need no masking, as carries and shifts only move upward.
  std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
  const std::uint64_t high = std::uint64_t{1} << (m_ - 1);
  int score = m_;
  const int n = static_cast<int>(text.size());
  for (int j = 0; j < n; ++j) {
    const std::uint64_t eq = peq_[fold_[static_cast<unsigned char>(text[static_cast<std::size_t>(j)])]];
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if (ph & high) ++score;
    if (mh & high) --score;
    // The 1 shifted in makes the top row grow by one per text byte, so that skipped leading text
    // costs something. Without it this would search for the pattern inside the text.
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    // The score can fall by at most one a remaining text byte.
    if (score - (n - 1 - j) > limit) return limit + 1;
  }
  return score;
}

namespace {

std::vector<std::string_view> Clusters(std::string_view w) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto b = static_cast<unsigned char>(w[i]);
    // kOther and the three bytes after it form one unit; they are stepped over together so that
    // those three are not tested as letters.
    std::size_t len = b == kOther ? 4 : 1;
    if (i > start && !ExtendsCluster(b)) {
      out.push_back(w.substr(start, i - start));
      start = i;
    }
    i += len - 1;
  }
  if (start < w.size()) out.push_back(w.substr(start));
  return out;
}

// Folded bytes of a cluster without its candrabindu.
bool SameSound(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && static_cast<unsigned char>(a[i]) == bn::kCandrabindu) ++i;
    while (j < b.size() && static_cast<unsigned char>(b[j]) == bn::kCandrabindu) ++j;
    // Equal only if both run out together, after any candrabindu at either end has been skipped.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (SpellingClass(static_cast<unsigned char>(a[i])) != SpellingClass(static_cast<unsigned char>(b[j])))
      return false;
    ++i, ++j;
  }
}

unsigned char WithoutNukta(unsigned char c) noexcept {
  return c == bn::kRra ? Bn(0x9A1) : c == bn::kRha ? Bn(0x9A2) : c == bn::kYya ? bn::kYa : c;
}

// Whether the clusters differ only in a nukta (ড়/ড, ঢ়/ঢ, য়/য).
bool NuktaSlip(std::string_view a, std::string_view b) {
  // The letters compared are single bytes with or without the nukta, so a slip never changes the
  // length.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (WithoutNukta(static_cast<unsigned char>(a[i])) != WithoutNukta(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Tests run from cheapest to dearest and the first match decides. The nukta test must precede the
// one on first letters to give 4. Clusters are never empty, so a[0] and b[0] exist.
int ClusterCost(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (SameSound(a, b)) return 3;
  if (NuktaSlip(a, b)) return 4;
  if (SpellingClass(static_cast<unsigned char>(a[0])) == SpellingClass(static_cast<unsigned char>(b[0]))) return 7;
  return 10;
}

}  // namespace

bool SameSoundWord(std::string_view a, std::string_view b) { return SameSound(a, b); }

std::size_t ClusterCount(std::string_view compact) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const auto b = static_cast<unsigned char>(compact[i]);
    // Must split exactly as Clusters does, without building the list; a leading sign that would
    // extend a cluster still starts one.
    if (i == 0 || !ExtendsCluster(b)) ++n;
    if (b == kOther) i += 3;
  }
  return n;
}

int ClusterDistance(std::string_view a, std::string_view b, int limit) {
  const std::vector<std::string_view> x = Clusters(a), y = Clusters(b);
  std::vector<int> row(y.size() + 1), next(y.size() + 1);
  // Building the first j clusters from nothing takes j additions at 10 each.
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = static_cast<int>(j) * 10;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    next[0] = static_cast<int>(i) * 10;
    int best = next[0];
    for (std::size_t j = 1; j <= y.size(); ++j) {
      next[j] = std::min({row[j] + 10, next[j - 1] + 10, row[j - 1] + ClusterCost(x[i - 1], y[j - 1])});
      best = std::min(best, next[j]);
    }
    // No cost is negative, so later rows cannot fall below this row's minimum. For clusters A, B
    // against A the rows are 0 10, then 10 0, then 20 10: the distance is 10, but with limit 5 the
    // last row's minimum of 10 ends it with 6.
    if (best > limit) return limit + 1;
    row.swap(next);
  }
  return row[y.size()];
}

}  // namespace quillmere::find
