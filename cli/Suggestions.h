// Suggestions for words the data file does not hold, from a cached index.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SuggestionIndex.h"

namespace quillmere::cli {

// The data file's lines and their suggestion index. The file is opened as
// lookups open it (OpenForReading: a regular file, under a shared lock held
// as long as this object lives) and mapped, not read. The index comes from
// the user's cache folder when one was stored for this state of the file
// (device, inode, size and modification time) and passes its checks (a
// checksum over it, and every table consistent); otherwise it is built and
// stored there for the next time.
class DictionarySuggestions {
 public:
  // Throws FileError `Unable to open file "<fileName>"` when the file cannot
  // be opened, locked in time or read, or is not a regular file; Missing
  // when there is no such file.
  struct Missing {};
  static DictionarySuggestions Open(const std::string& fileName);

  // As SuggestionIndex::Suggest. Throws FileError when the file cannot be
  // read meanwhile (a failing disk).
  std::vector<find::Suggestion> Suggest(std::string_view query, std::size_t max) const;

  // Line i of the file, without its line break.
  std::string_view Line(std::size_t i) const;

  // Whether the index was read from the cache (not built).
  bool cached() const noexcept { return cached_; }

  ~DictionarySuggestions();
  DictionarySuggestions(DictionarySuggestions&&) noexcept;

 private:
  DictionarySuggestions() = default;
  struct Held;
  std::shared_ptr<Held> held_;
  find::SuggestionIndex index_;
  std::string fileName_;
  bool cached_ = false;
};

}  // namespace quillmere::cli
