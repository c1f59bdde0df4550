// The favourites: entries the user marked, kept in a private log beside the
// dictionary (AppendLog) as marks and unmarks, oldest first:
//
//   2025-01-31T10:22:05Z<TAB>+<TAB>জল<TAB>জল [ jol ]  water
//   2025-02-01T08:00:00Z<TAB>-<TAB>জল
//
// A mark keeps the entry line as it was, so that a favourite whose headword
// is no longer in the dictionary is still listed, and still exported.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kept/LogRecord.h"

namespace quillmere::kept {

inline constexpr char kFavouritesFileName[] = "quillmere-favourites.txt";

// The favourites file of the dictionary `dataFile`: in the same folder.
std::filesystem::path FavouritesFileOf(const std::filesystem::path& dataFile);

struct Favourite {
  std::string headword;
  std::string line;  // the entry line when it was marked
  Seconds time = 0;  // when it was marked
};

// The favourites that the log lines `lines` leave, the most recently marked
// first (by the time of the mark; of equal times, the later line first);
// lines that are neither a mark nor an unmark are passed over.
std::vector<Favourite> ReplayFavourites(std::span<const std::string_view> lines);

// The favourites file of one dictionary.
class FavouritesFile {
 public:
  explicit FavouritesFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const noexcept { return path_; }

  // The favourites, the most recently marked first, read again only when the
  // file changed since the last call. Throws FileError as ReadLog.
  const std::vector<Favourite>& Current();
  bool Contains(std::string_view headword);

  // Marks the entry `line` (by its headword; one without a headword is not
  // marked), keeping the line as it is now; marked again, it moves to the
  // front. Throws FileError as AppendLogLine.
  void Add(std::string_view line, Seconds time);
  // Removes the mark of `headword`. Throws FileError as AppendLogLine.
  void Remove(std::string_view headword, Seconds time);

 private:
  // Appends, and when the log has grown by half since its records were last
  // counted and holds more than twice as many as there are favourites (and
  // 100 more), keeps only the marks of the favourites (RewriteLog).
  void Append(const std::string& line);

  std::filesystem::path path_;
  std::uint64_t countAt_ = 0;
  struct stat read_ {};  // the file when `current_` was read
  bool haveRead_ = false;
  std::vector<Favourite> current_;
};

}  // namespace quillmere::kept
