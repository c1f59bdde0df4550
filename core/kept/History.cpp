/*
 * Keeps lookups as text lines in an append-only log that is rewritten now and then. Record appends
 * a line and from time to time counts the lines to decide on Compact, while Read parses the log
 * back into the oldest-first list that MostRecentFirst expects. ParseHistoryLine decides for both
 * Read and Compact what counts as a lookup.
 */
#include "core/kept/History.h"

#include <unordered_map>

#include "core/kept/AppendLog.h"

namespace quillmere::kept {

std::filesystem::path HistoryFileOf(const std::filesystem::path& dataFile) {
  // A data file given as a bare name has an empty parent path, so the history is then a bare name
  // too.
  return dataFile.parent_path() / kHistoryFileName;
}

std::string HistoryLine(const Lookup& lookup) { return JoinFields({FormatTimestamp(lookup.time), lookup.headword}); }

std::optional<Lookup> ParseHistoryLine(std::string_view line) {
  std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != 2 || fields[1].empty()) return std::nullopt;
  const std::optional<Seconds> time = ParseTimestamp(fields[0]);
  if (!time) return std::nullopt;
  return Lookup{*time, std::move(fields[1])};
}

std::vector<LookedUp> MostRecentFirst(std::span<const Lookup> lookups) {
  std::vector<LookedUp> out;
  // The keys view the headwords in `lookups`, not those in `out`, whose strings move when the
  // vector grows.
  std::unordered_map<std::string_view, std::size_t> seen;
  for (auto it = lookups.rbegin(); it != lookups.rend(); ++it) {
    // Going backwards, the first sighting of a headword is its latest lookup, so it fixes `last`
    // and the position; older ones only raise the count. Lookups A, B, A at times 1, 2, 3 give A
    // (3, twice), then B (2, once).
    const auto [at, added] = seen.try_emplace(it->headword, out.size());
    if (added) out.push_back({it->headword, it->time, 0});
    ++out[at->second].count;
  }
  return out;
}

void HistoryFile::Record(const Lookup& lookup) {
  const std::uint64_t size = AppendLogLine(path_, HistoryLine(lookup));
  if (size < countAt_) return;
  if (ReadLog(path_).lines.size() > 2 * keep_) {
    Compact();
    countAt_ = 0;  // counted again at the next record, from the size compaction left
  } else {
    // Spares most records a read of the whole log: counted at 1000 bytes, it is next counted at
    // 1501.
    countAt_ = size + size / 2 + 1;
  }
}

std::vector<Lookup> HistoryFile::Read() const {
  const LogLines log = ReadLog(path_);
  std::vector<Lookup> lookups;
  lookups.reserve(log.lines.size());
  for (const std::string_view line : log.lines)
    if (std::optional<Lookup> lookup = ParseHistoryLine(line)) lookups.push_back(std::move(*lookup));
  return lookups;
}

void HistoryFile::Compact() {
  RewriteLog(path_, [this](std::span<const std::string_view> lines) {
    std::vector<std::string_view> kept;
    // Collects from the newest end so that the limit drops the oldest lookups; the second loop
    // reverses again to write them oldest first.
    for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < keep_; ++it)
      if (ParseHistoryLine(*it)) kept.push_back(*it);
    std::string text;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) text.append(*it).push_back('\n');
    return text;
  });
}

void HistoryFile::Clear() {
  RewriteLog(path_, [](std::span<const std::string_view>) { return std::string(); });
}

}  // namespace quillmere::kept
