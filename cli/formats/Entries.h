// Turning the entries of another dictionary into data file lines, and back.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Memory.h"

namespace quillmere::cli::formats {

// Collects imported entries as lines in the shape the Add New Word window
// writes: `word [ pronunciation ]  description`, each part on one line
// (OneLine). An entry whose word is empty or holds '[' is skipped and
// counted: its headword could not be found again.
//
// The lines live in a few large blocks (an import holds a million small
// lines at once; one allocation each would cost more than reading them).
class EntrySink {
 public:
  void Add(std::string_view word, std::string_view pronunciation, std::string_view description);
  // Prepares for `more` further lines.
  void Reserve(std::size_t more) { lines_.reserve(lines_.size() + more); }

  // The lines added, in order; valid as long as the sink.
  std::span<const std::string_view> lines() const noexcept { return lines_; }
  std::size_t emptyWords = 0;
  std::size_t bracketWords = 0;
  std::size_t skipped() const noexcept { return emptyWords + bracketWords; }

 private:
  char* Allocate(std::size_t size);

  LargeVector<std::string_view> lines_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0, nextBlock_ = 64 * 1024;
  std::string storage_[3];
};

}  // namespace quillmere::cli::formats
