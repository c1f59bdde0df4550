// The headword list and the lookups that run on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryLine.h"
#include "core/EntryList.h"
#include "core/Memory.h"

namespace quillmere {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// `WordList`: one headword per entry line, in line order. Headwords are views
// into the lines, which the list keeps alive.
class WordList {
 public:
  WordList() = default;
  explicit WordList(const EntryList& lines) { Rebuild(lines); }

  // Per item, in 8 bytes: its first seven bytes (zero-padded) in the low 56
  // bits and its length in the top 8 (kLongHeadword: look at the line), so
  // that a scan reads the lines only for candidates, and prefixes of up to
  // seven bytes (two Bengali letters and more) not at all.
  using Key = std::uint64_t;
  using Keys = LargeVector<Key>;

  // Replaces the items with the headwords of `lines`.
  void Rebuild(const EntryList& lines);
  // The same with `keys` that were kept (KeysOf these lines), held with
  // `owner`, without reading the lines; false, changing nothing, when there
  // is not one for each line.
  bool Rebuild(const EntryList& lines, std::span<const Key> keys, std::shared_ptr<const void> owner);

  // The keys of the `count` lines of `text` starting at `starts` (count + 1
  // offsets), when each of them ends with CR LF as an EntryList holds it:
  // what a stored index keeps. Nothing when a line ends otherwise.
  static std::optional<Keys> KeysOf(std::string_view text, const std::uint64_t* starts, std::size_t count);
  std::span<const Key> keys() const noexcept { return keys_; }
  // The lines the list is of.
  const EntryList& lines() const noexcept { return lines_; }

  std::size_t size() const noexcept { return keys_.size(); }
  bool empty() const noexcept { return keys_.empty(); }
  std::string_view operator[](std::size_t i) const noexcept;

  // The lowest index whose item begins with `prefix` (byte for byte), or kNone;
  // kNone for an empty prefix.
  std::size_t FindPrefix(std::string_view prefix) const noexcept;

  // The lowest index whose item is `headword`, or kNone; kNone for an empty
  // headword.
  std::size_t Find(std::string_view headword) const;
  // Find for each of `headwords`, in one pass over the list.
  std::vector<std::size_t> FindEach(std::span<const std::string_view> headwords) const;

 private:
  static constexpr Key kLongHeadword = 0xFF;

  EntryList lines_;
  std::span<const Key> keys_;
  std::shared_ptr<const void> keysOwner_;  // holds what keys_ views
  // The last prefix looked for and its answer, shared by copies.
  struct LastPrefix {
    std::mutex mutex;
    std::string prefix;
    std::size_t found = kNone;
  };
  std::shared_ptr<LastPrefix> last_ = std::make_shared<LastPrefix>();
};

// The search text and the list selection as a window holds them: what the
// lookups read and write.
class LookupControls {
 public:
  virtual ~LookupControls() = default;
  virtual std::string SearchText() const = 0;
  // Sets the search text (no change when it is equal) and puts the caret
  // after its last character, with nothing highlighted.
  virtual void SetSearchText(std::string_view text) = 0;
  // The selected item, or kNone.
  virtual std::size_t SelectedIndex() const = 0;
  // Makes item i the one selected item and scrolls it into view.
  virtual void Select(std::size_t i) = 0;
  // Empties the description search's match count (status panel 1).
  virtual void ClearMatchCount() = 0;
};

enum class StepDirection { Up, Down };

// Selects the first item that begins with the search text. Nothing changes
// when none does, or the text is empty. Selecting the item already selected
// does nothing.
void FindPrefixMatch(const WordList& words, LookupControls& controls);

// Moves the selection one item up or down and copies that item into the
// search text. Down stops at item totalWords - 1, compared without
// wrap-around. Gives whether a step was made.
bool StepSelection(StepDirection direction, const WordList& words, std::uint32_t totalWords, LookupControls& controls);

// Copies the selected item, if any, into the search text.
void CompleteFromSelection(const WordList& words, LookupControls& controls);

// Empties the match count, then gives the entry line of the selected item
// when the search text is exactly that item; nothing otherwise.
std::optional<std::string_view> ShowSelectedEntry(const WordList& words, const EntryList& dataList,
                                                  LookupControls& controls);

}  // namespace quillmere
