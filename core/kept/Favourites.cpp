/*
 * Favourites are never edited in place: marking and unmarking each append one line, and the
 * current list is what a replay of the lines from first to last leaves. Reads go through a cached
 * replay; changes go straight to the log and leave that cache alone, so the next read notices them
 * by the file's changed state. An append may also set off a compaction, which replays the log and
 * writes back one mark per favourite.
 */
#include "core/kept/Favourites.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/WordList.h"
#include "core/kept/AppendLog.h"

namespace quillmere::kept {
namespace {

constexpr std::string_view kMark = "+", kUnmark = "-";

bool SameState(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::filesystem::path FavouritesFileOf(const std::filesystem::path& dataFile) {
  return dataFile.parent_path() / kFavouritesFileName;
}

namespace {

// Whether the fields `f` of a line make a mark or the removal of one.
bool IsRecord(const std::vector<std::string>& f) {
  // The size test must come first, as it guards the indexing. The timestamp test is what lets
  // ReplayFavourites dereference ParseTimestamp unchecked.
  if (f.size() < 3 || f[2].empty() || !ParseTimestamp(f[0])) return false;
  return (f[1] == kMark && f.size() == 4) || (f[1] == kUnmark && f.size() == 3);
}

// A line a hand edit left without its line break at the end of the file.
bool IsWholeRecord(std::string_view line) { return IsRecord(SplitFields(line)); }

}  // namespace

std::vector<Favourite> ReplayFavourites(std::span<const std::string_view> lines) {
  std::vector<std::optional<Favourite>> marks;
  std::unordered_map<std::string, std::size_t> at;
  for (const std::string_view line : lines) {
    std::vector<std::string> f = SplitFields(line);
    if (!IsRecord(f)) continue;
    const Seconds time = *ParseTimestamp(f[0]);
    const bool mark = f[1] == kMark;
    if (const auto it = at.find(f[2]); it != at.end()) {
      // The slot is emptied, not erased, so that the indices held in `at` stay right. Line order
      // decides here, not time: an unmark with an older time still clears the mark before it.
      marks[it->second].reset();
      at.erase(it);
    }
    if (mark) {
      at.emplace(f[2], marks.size());
      marks.push_back(Favourite{std::move(f[2]), std::move(f[3]), time});
    }
  }
  std::vector<Favourite> out;
  out.reserve(at.size());
  // Walked backwards so that the stable sort leaves the later of two equal times in front.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it)
    if (*it) out.push_back(std::move(**it));
  // By the time of the mark, so that a mark put back with its old time (an
  // undone removal) stands where it stood; of equal times, the later first.
  std::stable_sort(out.begin(), out.end(), [](const Favourite& a, const Favourite& b) { return a.time > b.time; });
  return out;
}

const std::vector<Favourite>& FavouritesFile::Current() {
  struct stat now {};
  // Taken before the read, so a change made in between causes another read next time rather than
  // being missed. A missing file compares as all zeros.
  if (::lstat(path_.c_str(), &now) != 0) now = {};
  if (haveRead_ && SameState(now, read_)) return current_;
  const LogLines log = ReadLog(path_, IsWholeRecord);
  current_ = ReplayFavourites(log.lines);
  read_ = now;
  haveRead_ = true;
  return current_;
}

bool FavouritesFile::Contains(std::string_view headword) {
  const std::vector<Favourite>& all = Current();
  return std::any_of(all.begin(), all.end(), [headword](const Favourite& f) { return f.headword == headword; });
}

void FavouritesFile::Add(std::string_view line, Seconds time) {
  const std::string_view headword = HeadwordOf(line);
  if (headword.empty()) return;
  Append(JoinFields({FormatTimestamp(time), kMark, headword, line}));
}

void FavouritesFile::Remove(std::string_view headword, Seconds time) {
  Append(JoinFields({FormatTimestamp(time), kUnmark, headword}));
}

void FavouritesFile::Append(const std::string& line) {
  const std::uint64_t size = AppendLogLine(path_, line, true, kLogLockWait, IsWholeRecord);
  // Starts at 0, so the first append counts the records. A count at 1000 bytes sets the next one
  // at 1501.
  if (size < countAt_) return;
  const LogLines log = ReadLog(path_, IsWholeRecord);
  // With 10 favourites, the 121st line brings a rewrite.
  if (log.lines.size() > 2 * ReplayFavourites(log.lines).size() + 100) {
    RewriteLog(
        path_,
        [](std::span<const std::string_view> lines) {
          // Replayed anew from the lines read under the lock, since another program may have
          // appended after the ReadLog above.
          const std::vector<Favourite> kept = ReplayFavourites(lines);
          std::string text;
          // Oldest first, so that replaying the new log gives the same order, equal times
          // included.
          for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            text.append(JoinFields({FormatTimestamp(it->time), kMark, it->headword, it->line})).push_back('\n');
          return text;
        },
        kLogLockWait, IsWholeRecord);
    countAt_ = 0;
  } else {
    countAt_ = size + size / 2 + 1;
  }
}

}  // namespace quillmere::kept
