#include "core/WordList.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace quillmere {
namespace {

constexpr std::size_t kHeadBytes = 7;
constexpr int kLengthShift = 8 * kHeadBytes;

// The first min(kHeadBytes, s.size()) bytes of s, the first in the lowest
// bits.
WordList::Key Head(std::string_view s) noexcept {
  WordList::Key v = 0;
  for (std::size_t i = 0; i < std::min(s.size(), kHeadBytes); ++i)
    v |= static_cast<WordList::Key>(static_cast<unsigned char>(s[i])) << (8 * i);
  return v;
}

// The key of an item whose headword is `word`.
WordList::Key KeyOf(std::string_view word) noexcept {
  return Head(word) | static_cast<WordList::Key>(std::min<std::size_t>(word.size(), 0xFF)) << kLengthShift;
}

// Mask keeping what Head() takes of the first n bytes.
WordList::Key HeadMask(std::size_t n) noexcept { return (WordList::Key{1} << (8 * std::min(n, kHeadBytes))) - 1; }

// Selects item i unless it is selected already, which would scroll the list.
void SelectItem(LookupControls& controls, std::size_t i) {
  if (controls.SelectedIndex() != i) controls.Select(i);
}

// The selected index when it names an item of `words`.
std::size_t Selected(const WordList& words, const LookupControls& controls) {
  const std::size_t i = controls.SelectedIndex();
  return i < words.size() ? i : kNone;
}

}  // namespace

void WordList::Rebuild(const EntryList& lines) {
  auto keys = std::make_shared<Keys>();
  keys->reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) keys->push_back(KeyOf(HeadwordOf(lines[i])));
  keys_ = *keys;
  keysOwner_ = std::move(keys);
  lines_ = lines;
  last_ = std::make_shared<LastPrefix>();
}

bool WordList::Rebuild(const EntryList& lines, std::span<const Key> keys, std::shared_ptr<const void> owner) {
  if (keys.size() != lines.size()) return false;
  keys_ = keys;
  keysOwner_ = std::move(owner);
  lines_ = lines;
  last_ = std::make_shared<LastPrefix>();
  return true;
}

std::optional<WordList::Keys> WordList::KeysOf(std::string_view text, const std::uint64_t* starts, std::size_t count) {
  Keys keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t begin = starts[i], end = starts[i + 1];
    if (end < begin + kLineBreak.size() || end > text.size() ||
        text.substr(static_cast<std::size_t>(end) - kLineBreak.size(), kLineBreak.size()) != kLineBreak)
      return std::nullopt;
    const auto line =
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin) - kLineBreak.size());
    keys.push_back(KeyOf(HeadwordOf(line)));
  }
  return keys;
}

std::string_view WordList::operator[](std::size_t i) const noexcept {
  const std::string_view line = lines_[i];
  const auto length = keys_[i] >> kLengthShift;
  if (length == kLongHeadword) return HeadwordOf(line);
  return line.substr(0, length);
}

std::size_t WordList::FindPrefix(std::string_view prefix) const noexcept {
  const std::size_t n = prefix.size();
  if (n == 0) return kNone;
  const Key want = Head(prefix);
  const Key mask = HeadMask(n);
  // Headwords at least n bytes long (kLongHeadword counts as long enough).
  const Key shortest = std::min<Key>(n, kLongHeadword);
  // Typing lengthens the text: an item that begins with it begins with the
  // text asked before, so the scan starts at that one's answer.
  std::size_t from = 0;
  {
    std::lock_guard lock(last_->mutex);
    if (!last_->prefix.empty() && prefix.starts_with(last_->prefix)) {
      if (last_->found == kNone) return kNone;
      from = last_->found;
    }
  }
  const std::size_t count = keys_.size();
  const Key* keys = keys_.data();
  std::size_t found = kNone;
  for (std::size_t i = from; i < count && found == kNone; ++i) {
    if ((keys[i] & mask) != want || (keys[i] >> kLengthShift) < shortest) continue;
    if (n <= kHeadBytes) {
      found = i;
      break;
    }
    const std::string_view word = (*this)[i];
    if (word.size() >= n && std::memcmp(word.data(), prefix.data(), n) == 0) found = i;
  }
  std::lock_guard lock(last_->mutex);
  last_->prefix.assign(prefix);
  last_->found = found;
  return found;
}

std::size_t WordList::Find(std::string_view headword) const { return FindEach({&headword, 1})[0]; }

std::vector<std::size_t> WordList::FindEach(std::span<const std::string_view> headwords) const {
  std::vector<std::size_t> found(headwords.size(), kNone);
  // The keys wanted, and a bit for each of them in a small table that turns
  // most items away at the cost of one look.
  std::unordered_multimap<Key, std::size_t> wanted;
  std::vector<bool> maybe(1 << 16);
  auto slot = [](Key k) { return (k ^ (k >> 16) ^ (k >> 32) ^ (k >> 48)) & 0xFFFF; };
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    if (headwords[i].empty()) continue;
    const Key k = KeyOf(headwords[i]);
    wanted.emplace(k, i);
    maybe[slot(k)] = true;
  }
  std::size_t left = wanted.size();
  const Key* keys = keys_.data();
  for (std::size_t j = 0; j < keys_.size() && left > 0; ++j) {
    if (!maybe[slot(keys[j])]) continue;
    const auto [first, last] = wanted.equal_range(keys[j]);
    for (auto it = first; it != last; ++it) {
      if (found[it->second] != kNone || (*this)[j] != headwords[it->second]) continue;
      found[it->second] = j;
      --left;
    }
  }
  return found;
}

void FindPrefixMatch(const WordList& words, LookupControls& controls) {
  const std::size_t i = words.FindPrefix(controls.SearchText());
  if (i != kNone) SelectItem(controls, i);
}

bool StepSelection(StepDirection direction, const WordList& words, std::uint32_t totalWords, LookupControls& controls) {
  const std::size_t i = Selected(words, controls);
  if (i == kNone) return false;
  std::size_t next;
  if (direction == StepDirection::Up) {
    if (i == 0) return false;
    next = i - 1;
  } else {
    // i < totalWords - 1 on whole numbers: with totalWords 0 nothing passes.
    if (static_cast<std::uint64_t>(i) + 1 >= totalWords || i + 1 >= words.size()) return false;
    next = i + 1;
  }
  SelectItem(controls, next);
  controls.SetSearchText(words[next]);
  return true;
}

void CompleteFromSelection(const WordList& words, LookupControls& controls) {
  const std::size_t i = Selected(words, controls);
  if (i != kNone) controls.SetSearchText(words[i]);
}

std::optional<std::string_view> ShowSelectedEntry(const WordList& words, const EntryList& dataList,
                                                  LookupControls& controls) {
  controls.ClearMatchCount();
  if (words.empty()) return std::nullopt;
  const std::string text = controls.SearchText();
  if (text.empty()) return std::nullopt;
  const std::size_t i = Selected(words, controls);
  if (i == kNone || i >= dataList.size() || words[i] != text) return std::nullopt;
  return dataList[i];
}

}  // namespace quillmere
