// Suggestions for words the data file does not hold, from the stored index.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "find/SuggestionIndex.h"

namespace quillmere::cli::commands {

// The data file's lines and their suggestion index. The file is opened as
// lookups open it (OpenForReading: a regular file, under a shared lock), and
// its lines are read from it while the lock is held, until Release; opened
// `whole`, it is copied where no other program can change it (a
// PrivateCopy) and the lock is let go at once, so that nothing waits for
// this object however long it is used. The index is the stored one
// (StoredIndex) when it was made from this state of the file and passes its
// checks; otherwise it is built and stored for the next time.
class DictionarySuggestions {
 public:
  // Throws FileError `Unable to open file "<fileName>"` when the file cannot
  // be opened, locked in time or read, or is not a regular file; Missing
  // when there is no such file.
  struct Missing {};
  static DictionarySuggestions Open(const std::string& fileName, bool whole = false);

  // Lets go of the lock (when not opened whole). Suggest and Line may not be
  // called after it: take what they give first.
  void Release() noexcept;

  // As SuggestionIndex::Suggest; throws FileError when the file cannot be
  // read.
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
  bool cached_ = false;
};

}  // namespace quillmere::cli::commands
