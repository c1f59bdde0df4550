#include "core/EntryList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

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

// Where each line of `text` starts, whether every line ends with CR LF, and
// the lines' count and bytes (breaks excluded).
struct LineScan {
  EntryList::Offsets starts;
  bool canonical = true;
  std::size_t lines = 0, bytes = 0;

  void Scan(std::string_view text, std::size_t base) {
    starts.reserve(text.size() / 64 + 1);
    ForEachLine(text.data(), text.size(), [&](std::size_t start, std::size_t len, std::size_t brk) {
      starts.push_back(base + start);
      canonical = canonical && brk == 2;
      ++lines;
      bytes += len;
    });
  }
};

// A large text is scanned in two halves at once, split after a line feed.
LineScan ScanLines(std::string_view text) {
  constexpr std::size_t kSplitAbove = std::size_t{32} << 20;
  LineScan first;
  const std::size_t lf = text.size() > kSplitAbove ? text.find('\n', text.size() / 2) : std::string_view::npos;
  if (lf == std::string_view::npos || lf + 1 == text.size()) {
    first.Scan(text, 0);
    return first;
  }
  LineScan second;
  std::thread other([&] { second.Scan(text.substr(lf + 1), lf + 1); });
  first.Scan(text.substr(0, lf + 1), 0);
  other.join();
  first.starts.insert(first.starts.end(), second.starts.begin(), second.starts.end());
  first.canonical = first.canonical && second.canonical;
  first.lines += second.lines;
  first.bytes += second.bytes;
  return first;
}

}  // namespace

EntryList EntryList::Adopt(std::unique_ptr<char[]> text, Offsets starts) {
  auto s = std::make_shared<Storage>();
  s->text = text.get();
  s->owned = std::move(text);
  s->starts = starts.data();
  s->count = starts.size() - 1;
  s->ownedStarts = std::move(starts);
  return EntryList(std::move(s));
}

EntryList EntryList::FromText(std::string_view text) {
  auto buf = AllocateBytes(text.size());
  if (!text.empty()) std::memcpy(buf.get(), text.data(), text.size());
  return FromBuffer(std::move(buf), text.size());
}

EntryList EntryList::FromBuffer(std::unique_ptr<char[]> owned, std::size_t size) {
  const std::string_view text(owned.get(), size);
  return Split(text, std::move(owned), nullptr);
}

EntryList EntryList::FromShared(std::string_view text, std::shared_ptr<const void> owner,
                                std::span<const std::uint64_t> starts) {
  bool known = starts.size() >= 2 && starts.front() == 0 && starts.back() == text.size();
  for (std::size_t i = 1; known && i < starts.size(); ++i) known = starts[i] >= starts[i - 1] + kLineBreak.size();
  if (!known) return Split(text, nullptr, std::move(owner));
  auto s = std::make_shared<Storage>();
  s->text = text.data();
  s->starts = starts.data();
  s->count = starts.size() - 1;
  s->shared = std::move(owner);
  return EntryList(std::move(s));
}

EntryList EntryList::Split(std::string_view text, std::unique_ptr<char[]> owned, std::shared_ptr<const void> shared) {
  // Most files already end every line with CR LF: then the text is the
  // storage as it is and only the line starts are collected.
  LineScan scan = ScanLines(text);
  if (scan.lines == 0) return {};
  if (scan.canonical) {
    scan.starts.push_back(text.size());
    auto s = std::make_shared<Storage>();
    s->text = text.data();
    s->owned = std::move(owned);
    s->shared = std::move(shared);
    s->starts = scan.starts.data();
    s->count = scan.starts.size() - 1;
    s->ownedStarts = std::move(scan.starts);
    return EntryList(std::move(s));
  }
  scan.starts = {};
  Builder b(scan.lines, scan.bytes);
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
