/*
 * Stores one text as copies from another text plus the bytes that other text lacks, and rebuilds
 * or checks it. MakeDifference sets aside the shared start and end, matches the lines between by
 * hash and then by bytes, and passes the result to a Writer, which joins neighbouring pieces into
 * operations. After the tag come the text's size and hash. ApplyDifference and Rebuilds share one
 * parser, EachPiece, which checks the bounds and hands over views of the rebuilt bytes, so the two
 * cannot read the format differently.
 */
#include "core/file/LineDifference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/Hash.h"

namespace quillmere::file {
namespace {

// An operation is a tag byte and one or two numbers of 8 bytes each:
// 'C' offset length (copy from the base), 'L' length and the bytes.
constexpr std::string_view kMagic = "qdiff1\n";

// The lowest byte goes first whatever the machine's own order: 300 is written as 2C 01 and six
// zero bytes.
void PutNumber(std::string& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// `at` must not be past the end of `in`, or the subtraction would wrap round. On failure both `at`
// and `n` keep their values.
bool GetNumber(std::string_view in, std::size_t& at, std::uint64_t& n) {
  if (in.size() - at < 8) return false;
  n = 0;
  for (int i = 0; i < 8; ++i) n |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  at += 8;
  return true;
}

// The lines of `text` as [start, end) offsets, each with its LF.
std::vector<std::uint64_t> LineStarts(std::string_view text) {
  // There is one entry more than there are lines, so that line i is [starts[i], starts[i + 1]).
  // "a\nb" gives 0, 2, 3, and an empty text gives only 0, which is no lines.
  std::vector<std::uint64_t> starts{0};
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    starts.push_back(at);
  }
  return starts;
}

// At most one of the two kinds of run is pending: Copy writes out a pending literal first, and
// Literal a pending copy. The last run reaches `out_` only through a final Flush.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void Copy(std::uint64_t from, std::uint64_t length) {
    if (literal_) Flush();
    // A copy that begins where the pending one ends extends it: (0, 10) and then (10, 5) become
    // the single operation (0, 15).
    if (copyLength_ && copyFrom_ + copyLength_ == from) {
      copyLength_ += length;
      return;
    }
    FlushCopy();
    copyFrom_ = from, copyLength_ = length;
  }
  void Literal(std::string_view bytes) {
    FlushCopy();
    pending_.append(bytes);
    literal_ = true;
  }
  void Flush() {
    FlushCopy();
    if (!literal_) return;
    out_.push_back('L');
    PutNumber(out_, pending_.size());
    out_.append(pending_);
    pending_.clear();
    literal_ = false;
  }

 private:
  void FlushCopy() {
    if (!copyLength_) return;
    out_.push_back('C');
    PutNumber(out_, copyFrom_);
    PutNumber(out_, copyLength_);
    copyLength_ = 0;
  }
  std::string& out_;
  std::string pending_;
  bool literal_ = false;
  std::uint64_t copyFrom_ = 0, copyLength_ = 0;
};

}  // namespace

std::string MakeDifference(std::string_view text, std::string_view base) {
  // The lines both begin and end with are copied whole; only those between
  // are looked up, which for a commit of a few words are a few lines.
  const std::size_t shorter = std::min(text.size(), base.size());
  std::size_t head = 0;
  for (constexpr std::size_t kBlock = 4096; head + kBlock <= shorter && !std::memcmp(&text[head], &base[head], kBlock);)
    head += kBlock;
  while (head < shorter && text[head] == base[head]) ++head;
  // Unless the two are equal, the head goes back to just after its last LF, so that the middle
  // starts at a line. For "ab\ncd" and "ab\ncx" 4 bytes match and 3 are kept; without an LF rfind
  // gives npos, and adding 1 makes it 0.
  head = head == text.size() && head == base.size() ? head : text.substr(0, head).rfind('\n') + 1;
  // The tail may use only what the head left of the shorter one, so the two never overlap in
  // either.
  const std::size_t rest = std::min(text.size(), base.size()) - head;
  std::size_t tail = 0;
  for (constexpr std::size_t kBlock = 4096;
       tail + kBlock <= rest &&
       !std::memcmp(&text[text.size() - tail - kBlock], &base[base.size() - tail - kBlock], kBlock);)
    tail += kBlock;
  while (tail < rest && text[text.size() - 1 - tail] == base[base.size() - 1 - tail]) ++tail;
  // The shared end starts a line in both.
  while (tail > 0 && text.size() - tail > head && text[text.size() - tail - 1] != '\n') --tail;
  const std::string_view middle = text.substr(head, text.size() - head - tail);
  const std::string_view inBase = base.substr(head, base.size() - head - tail);

  const std::vector<std::uint64_t> b = LineStarts(inBase), t = LineStarts(middle);
  const auto line = [](std::string_view s, const std::vector<std::uint64_t>& starts, std::size_t i) {
    return s.substr(starts[i], starts[i + 1] - starts[i]);
  };
  std::unordered_map<std::uint64_t, std::uint32_t> firstAt;
  firstAt.reserve(b.size());
  // Going from the last line to the first leaves the earliest place of a repeated line in the map.
  // Different lines with the same hash also share one entry, which is why a hit is compared byte
  // for byte below.
  for (std::size_t i = b.size() - 1; i-- > 0;) firstAt[CacheHash(line(inBase, b, i))] = static_cast<std::uint32_t>(i);

  std::string out(kMagic);
  PutNumber(out, text.size());
  PutNumber(out, CacheHash(text));
  Writer w(out);
  if (head) w.Copy(0, head);
  // The value b.size() stands for no such line, and fails the test for a following line below.
  std::size_t next = b.size();  // the base line after the last one copied
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const std::string_view l = line(middle, t, i);
    if (next + 1 < b.size() && line(inBase, b, next) == l) {
      w.Copy(head + b[next], l.size());
      ++next;
      continue;
    }
    const auto it = firstAt.find(CacheHash(l));
    if (it != firstAt.end() && line(inBase, b, it->second) == l) {
      next = it->second;
      w.Copy(head + b[next], l.size());
      ++next;
    } else {
      w.Literal(l);
      next = b.size();
    }
  }
  if (tail) w.Copy(base.size() - tail, tail);
  w.Flush();
  return out;
}

namespace {

// Calls `piece` with each run of bytes the difference rebuilds, in order;
// false when the difference is damaged or does not fit `base` and `size`.
template <typename Piece>
bool EachPiece(std::string_view difference, std::string_view base, std::uint64_t& size, std::uint64_t& sum,
               Piece piece) {
  if (!difference.starts_with(kMagic)) return false;
  std::size_t at = kMagic.size();
  if (!GetNumber(difference, at, size) || !GetNumber(difference, at, sum)) return false;
  if (size > base.size() + difference.size()) return false;  // not what these can rebuild
  std::uint64_t made = 0;
  while (at < difference.size()) {
    const char tag = difference[at++];
    std::uint64_t a = 0, b = 0;
    std::string_view bytes;
    // The offset is checked first and the length against what remains after it, so that no sum of
    // two numbers from the difference can overflow.
    if (tag == 'C' && GetNumber(difference, at, a) && GetNumber(difference, at, b) && a <= base.size() &&
        b <= base.size() - a) {
      bytes = base.substr(a, b);
    } else if (tag == 'L' && GetNumber(difference, at, a) && a <= difference.size() - at) {
      bytes = difference.substr(at, a);
      at += a;
    } else {
      return false;
    }
    made += bytes.size();
    // The total is tested before the piece is passed on, so `piece` never receives more than
    // `size` bytes in all.
    if (made > size || !piece(bytes)) return false;
  }
  // A difference cut off between two operations parses well and is caught only here.
  return made == size;
}

}  // namespace

std::optional<std::string> ApplyDifference(std::string_view difference, std::string_view base) {
  std::uint64_t size = 0, sum = 0;
  std::string text;
  const bool whole = EachPiece(difference, base, size, sum, [&](std::string_view bytes) {
    // `size` is known only once EachPiece has read the header, which is before the first piece
    // arrives.
    if (text.empty()) text.reserve(size);
    text.append(bytes);
    return true;
  });
  // The hash notices a base with other bytes at the copied places, which the bounds checks cannot.
  if (!whole || CacheHash(text) != sum) return std::nullopt;
  return text;
}

bool Rebuilds(std::string_view difference, std::string_view base, std::string_view text) {
  std::uint64_t size = 0, sum = 0;
  std::size_t at = 0;
  return EachPiece(difference, base, size, sum,
                   [&](std::string_view bytes) {
                     // substr cuts the view at the end of `text`, and a shorter view is unequal.
                     // The walk stops there, so `at` is never past the end at the next call, where
                     // substr would throw.
                     const bool same = text.substr(at, bytes.size()) == bytes;
                     at += bytes.size();
                     return same;
                   }) &&
         size == text.size();
}

}  // namespace quillmere::file
