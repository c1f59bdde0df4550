#include "core/EntryList.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quillmere {
namespace {

// Calls fn(start, length, breakLength) for each line of `text`, in order.
// breakLength is 2 for CR LF, 1 for a lone CR or LF, 0 for a last line
// without a break.
template <typename Fn>
void ForEachLine(const char* text, std::size_t size, Fn&& fn) {
  const char* const end = text + size;
  const char* p = text;
  // Next CR and LF at or after p; `end` when there is none. Each is searched
  // again only once p has passed it, so every byte is scanned at most twice.
  const char* cr = nullptr;
  const char* lf = nullptr;
  while (p < end) {
    if (cr < p) {
      cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      if (!cr) cr = end;
    }
    if (lf < p) {
      lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) lf = end;
    }
    const char* brk = std::min(cr, lf);
    std::size_t brkLen = 0;
    if (brk < end) brkLen = (brk == cr && lf < end && brk + 1 == lf) ? 2 : 1;
    fn(static_cast<std::size_t>(p - text), static_cast<std::size_t>(brk - p), brkLen);
    p = brk + brkLen;
  }
}

}  // namespace

EntryList EntryList::Adopt(std::unique_ptr<char[]> text, Offsets starts) {
  auto s = std::make_shared<Storage>();
  s->text = std::move(text);
  s->starts = std::move(starts);
  return EntryList(std::move(s));
}

EntryList EntryList::FromText(std::string_view text) {
  auto buf = AllocateBytes(text.size());
  if (!text.empty()) std::memcpy(buf.get(), text.data(), text.size());
  return FromBuffer(std::move(buf), text.size());
}

EntryList EntryList::FromBuffer(std::unique_ptr<char[]> owned, std::size_t size) {
  const std::string_view text(owned.get(), size);
  // Most files already end every line with CR LF: then the text is the
  // storage as it is and only the line starts are collected.
  Offsets starts;
  starts.reserve(text.size() / 64 + 1);
  bool canonical = true;
  std::size_t lines = 0, bytes = 0;
  ForEachLine(text.data(), text.size(), [&](std::size_t start, std::size_t len, std::size_t brk) {
    starts.push_back(start);
    canonical = canonical && brk == 2;
    ++lines;
    bytes += len;
  });
  if (lines == 0) return {};
  if (canonical) {
    starts.push_back(text.size());
    return Adopt(std::move(owned), std::move(starts));
  }
  starts = {};
  Builder b(lines, bytes);
  ForEachLine(text.data(), text.size(),
              [&](std::size_t start, std::size_t len, std::size_t) { b.Add(text.substr(start, len)); });
  return std::move(b).Finish();
}

EntryList::Builder::Builder(std::size_t lines, std::size_t bytes) {
  starts_.reserve(lines + 1);
  Grow(bytes + lines * kLineBreak.size());
}

void EntryList::Builder::Grow(std::size_t need) {
  if (need <= capacity_) return;
  std::size_t cap = std::max(need, capacity_ + capacity_ / 2);
  auto bigger = AllocateBytes(cap);
  if (size_) std::memcpy(bigger.get(), text_.get(), size_);
  text_ = std::move(bigger);
  capacity_ = cap;
}

void EntryList::Builder::Add(std::string_view line) {
  const std::size_t need = size_ + line.size() + kLineBreak.size();
  if (need < size_) throw std::bad_alloc();
  Grow(need);
  if (!line.empty()) std::memcpy(text_.get() + size_, line.data(), line.size());
  std::memcpy(text_.get() + size_ + line.size(), kLineBreak.data(), kLineBreak.size());
  size_ = need;
  starts_.push_back(size_);
}

EntryList EntryList::Builder::Finish() && {
  if (starts_.size() == 1) return {};
  return Adopt(std::move(text_), std::move(starts_));
}

bool operator==(const EntryList& a, const EntryList& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace quillmere
