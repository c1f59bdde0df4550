// The history of lookups: every entry shown, with its time, one line each in
// a private log beside the dictionary (AppendLog), oldest first:
//
//   2025-01-31T10:22:05Z<TAB>জল
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kept/LogRecord.h"

namespace quillmere::kept {

inline constexpr char kHistoryFileName[] = "quillmere-history.txt";

// How many lookups the history keeps at least; it holds at most twice as many.
inline constexpr std::size_t kHistoryKept = 10000;

// The history file of the dictionary `dataFile`: in the same folder.
std::filesystem::path HistoryFileOf(const std::filesystem::path& dataFile);

struct Lookup {
  Seconds time = 0;
  std::string headword;
};

std::string HistoryLine(const Lookup& lookup);
// The lookup of a line HistoryLine made; nothing for any other line.
std::optional<Lookup> ParseHistoryLine(std::string_view line);

// A headword of the history: when it was last looked up, and how often.
struct LookedUp {
  std::string headword;
  Seconds last = 0;
  std::size_t count = 0;
};

// Each headword of `lookups` (oldest first) once, the most recently looked up
// first.
std::vector<LookedUp> MostRecentFirst(std::span<const Lookup> lookups);

// The history file of one dictionary.
class HistoryFile {
 public:
  explicit HistoryFile(std::filesystem::path path, std::size_t keep = kHistoryKept)
      : path_(std::move(path)), keep_(keep) {}
  const std::filesystem::path& path() const noexcept { return path_; }

  // Appends the lookup (AppendLogLine, synced). Each time the file has grown
  // by half since its lines were last counted here, counts them, and when
  // there are more than twice `keep`, compacts it to the last `keep`. Throws
  // FileError as AppendLogLine and RewriteLog.
  void Record(const Lookup& lookup);

  // The lookups of the file, oldest first; lines that are no lookup are
  // passed over. Throws FileError as ReadLog.
  std::vector<Lookup> Read() const;

  // Keeps only the last `keep` lookups (RewriteLog); lines that are no
  // lookup go too.
  void Compact();

  // Empties the history (RewriteLog).
  void Clear();

 private:
  std::filesystem::path path_;
  std::size_t keep_;
  std::uint64_t countAt_ = 0;  // the size at which to count the lines again
};

}  // namespace quillmere::kept
