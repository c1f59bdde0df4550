// Turning the entries of another dictionary into data file lines, and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::cli {

// Collects imported entries as lines in the shape the Add New Word window
// writes: `word [ pronunciation ]  description`, each part on one line
// (OneLine). An entry whose word is empty or holds '[' is skipped and
// counted: its headword could not be found again.
class EntrySink {
 public:
  void Add(std::string_view word, std::string_view pronunciation, std::string_view description);

  std::vector<std::string> lines;
  std::size_t emptyWords = 0;
  std::size_t bracketWords = 0;
  std::size_t skipped() const noexcept { return emptyWords + bracketWords; }

 private:
  std::string storage_[3];
};

// An entry line taken apart again.
struct EntryParts {
  std::string_view word, pronunciation, description;
};

// The parts of `line`. A line of the shape Add New Word writes gives back
// the parts it was made of, so that composing them again gives `line`
// exactly. Another line with a headword gives its headword, what stands
// between the first '[' and the next ']' (trimmed) as pronunciation and the
// rest (trimmed) as description. A line without a headword gives an empty
// word.
EntryParts SplitEntryLine(std::string_view line) noexcept;

}  // namespace quillmere::cli
