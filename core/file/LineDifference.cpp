#include "core/file/LineDifference.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/file/Checksum.h"

namespace quillmere::file {
namespace {

// An operation is a tag byte and one or two numbers of 8 bytes each:
// 'C' offset length (copy from the base), 'L' length and the bytes.
constexpr std::string_view kMagic = "qdiff1\n";

void PutNumber(std::string& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

bool GetNumber(std::string_view in, std::size_t& at, std::uint64_t& n) {
  if (in.size() - at < 8) return false;
  n = 0;
  for (int i = 0; i < 8; ++i) n |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  at += 8;
  return true;
}

// The lines of `text` as [start, end) offsets, each with its LF.
std::vector<std::uint64_t> LineStarts(std::string_view text) {
  std::vector<std::uint64_t> starts{0};
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    starts.push_back(at);
  }
  return starts;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void Copy(std::uint64_t from, std::uint64_t length) {
    if (literal_) Flush();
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
  const std::vector<std::uint64_t> b = LineStarts(base), t = LineStarts(text);
  const auto line = [](std::string_view s, const std::vector<std::uint64_t>& starts, std::size_t i) {
    return s.substr(starts[i], starts[i + 1] - starts[i]);
  };
  std::unordered_map<std::uint64_t, std::uint32_t> firstAt;
  firstAt.reserve(b.size());
  for (std::size_t i = b.size() - 1; i-- > 0;) firstAt[ChecksumOf(line(base, b, i))] = static_cast<std::uint32_t>(i);

  std::string out(kMagic);
  PutNumber(out, text.size());
  PutNumber(out, ChecksumOf(text));
  Writer w(out);
  std::size_t next = b.size();  // the base line after the last one copied
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const std::string_view l = line(text, t, i);
    if (next + 1 < b.size() && line(base, b, next) == l) {
      w.Copy(b[next], l.size());
      ++next;
      continue;
    }
    const auto it = firstAt.find(ChecksumOf(l));
    if (it != firstAt.end() && line(base, b, it->second) == l) {
      next = it->second;
      w.Copy(b[next], l.size());
      ++next;
    } else {
      w.Literal(l);
      next = b.size();
    }
  }
  w.Flush();
  return out;
}

std::optional<std::string> ApplyDifference(std::string_view difference, std::string_view base) {
  if (!difference.starts_with(kMagic)) return std::nullopt;
  std::size_t at = kMagic.size();
  std::uint64_t size = 0, sum = 0;
  if (!GetNumber(difference, at, size) || !GetNumber(difference, at, sum)) return std::nullopt;
  std::string text;
  if (size > base.size() + difference.size()) return std::nullopt;  // not what these can rebuild
  text.reserve(size);
  while (at < difference.size()) {
    const char tag = difference[at++];
    std::uint64_t a = 0, b = 0;
    if (tag == 'C' && GetNumber(difference, at, a) && GetNumber(difference, at, b) && a <= base.size() &&
        b <= base.size() - a) {
      text.append(base.substr(a, b));
    } else if (tag == 'L' && GetNumber(difference, at, a) && a <= difference.size() - at) {
      text.append(difference.substr(at, a));
      at += a;
    } else {
      return std::nullopt;
    }
    if (text.size() > size) return std::nullopt;
  }
  if (text.size() != size || ChecksumOf(text) != sum) return std::nullopt;
  return text;
}

}  // namespace quillmere::file
