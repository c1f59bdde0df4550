// The ordered list of dictionary entry lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/Memory.h"

namespace quillmere {

// Bytes that end a stored line. Every line of an EntryList is kept followed by
// them, so the list's text() is exactly the data file's content.
inline constexpr std::string_view kLineBreak = "\r\n";

// An immutable, ordered list of byte-string lines (`DataList`, `NewWordList`).
//
// All lines live in one buffer, each followed by CR LF, with one 64-bit offset
// per line; copying a list shares that buffer. Lines may hold any byte;
// lines read from a file hold no CR or LF.
class EntryList {
 public:
  using Offsets = LargeVector<std::uint64_t>;

  EntryList() = default;

  // Builds a list from separate lines (in order).
  template <typename Range>
  static EntryList FromLines(const Range& lines) {
    Builder b;
    for (const auto& line : lines) b.Add(line);
    return std::move(b).Finish();
  }

  // Splits `text` into lines: CR LF, a lone CR and LF each end a line; what
  // follows the last break is one more line if it is not empty. An empty text
  // gives no line.
  static EntryList FromText(std::string_view text);
  // The same, taking ownership of `size` bytes at `text`; they become the
  // list's storage when every line already ends with CR LF.
  static EntryList FromBuffer(std::unique_ptr<char[]> text, std::size_t size);
  // The same for bytes that `owner` keeps alive and unchanged: they become
  // the list's storage (held with `owner`) when every line ends with CR LF.
  // With `starts` (kept by `owner` too), the lines are not looked at: they
  // start there, when those are size() + 1 rising offsets from 0 to the
  // text's end, at least a line break apart, of lines known to end with CR LF
  // (a stored index of the same file).
  static EntryList FromShared(std::string_view text, std::shared_ptr<const void> owner,
                              std::span<const std::uint64_t> starts = {});

  std::size_t size() const noexcept { return storage_ ? storage_->count : 0; }
  bool empty() const noexcept { return size() == 0; }

  // Line i without its line break. Requires i < size().
  std::string_view operator[](std::size_t i) const noexcept {
    const auto& s = storage_->starts;
    return {storage_->text + s[i], static_cast<std::size_t>(s[i + 1] - s[i]) - kLineBreak.size()};
  }

  // Every line, each followed by CR LF: the bytes of the data file.
  std::string_view text() const noexcept {
    return storage_ ? std::string_view(storage_->text, storage_->starts[storage_->count]) : std::string_view();
  }

  // Offset of line i within text(); offset(size()) is text().size().
  std::uint64_t offset(std::size_t i) const noexcept { return storage_ ? storage_->starts[i] : 0; }
  // All size() + 1 offsets, for scans; null for an empty list.
  const std::uint64_t* offsets() const noexcept { return storage_ ? storage_->starts : nullptr; }

  void clear() noexcept { storage_.reset(); }

  // Appends lines one by one into a buffer that grows as needed, or into one
  // of exactly the announced size.
  class Builder {
   public:
    Builder() = default;
    // Prepares for `lines` lines holding `bytes` bytes in all (breaks excluded).
    Builder(std::size_t lines, std::size_t bytes);
    void Add(std::string_view line);
    EntryList Finish() &&;

   private:
    void Grow(std::size_t need);
    std::unique_ptr<char[]> text_;
    std::size_t size_ = 0, capacity_ = 0;
    Offsets starts_{0};
  };

 private:
  struct Storage {
    const char* text = nullptr;
    const std::uint64_t* starts = nullptr;  // count + 1 offsets
    std::size_t count = 0;
    std::unique_ptr<char[]> owned;       // text, unless
    std::shared_ptr<const void> shared;  // this keeps it
    Offsets ownedStarts;                 // starts, unless shared keeps them
  };
  explicit EntryList(std::shared_ptr<const Storage> s) : storage_(std::move(s)) {}
  static EntryList Adopt(std::unique_ptr<char[]> text, Offsets starts);
  static EntryList Split(std::string_view text, std::unique_ptr<char[]> owned, std::shared_ptr<const void> shared);

  std::shared_ptr<const Storage> storage_;
};

bool operator==(const EntryList& a, const EntryList& b) noexcept;

}  // namespace quillmere
