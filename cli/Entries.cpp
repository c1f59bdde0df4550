/*
 * Turns imported entries into data file lines and takes such lines apart again. EntrySink passes
 * each part through OneLine with a storage string of its own, so the three results can be held
 * together until the line is composed. SplitEntryLine returns views into the line it is given.
 */
#include "Entries.h"

#include "NewWordBatch.h"
#include "Text.h"
#include "WordList.h"

namespace quillmere::cli {

void EntrySink::Add(std::string_view word, std::string_view pronunciation, std::string_view description) {
  word = OneLine(word, storage_[0]);
  if (word.empty()) {
    ++emptyWords;
    return;
  }
  if (word.find('[') != std::string_view::npos) {
    ++bracketWords;
    return;
  }
  lines.push_back(ComposeEntryLine(word, OneLine(pronunciation, storage_[1]), OneLine(description, storage_[2])));
}

EntryParts SplitEntryLine(std::string_view line) noexcept {
  EntryParts parts;
  parts.word = HeadwordOf(line);
  if (parts.word.empty()) return parts;
  // The byte before '[' and the bracket itself.
  std::string_view rest = line.substr(parts.word.size() + 2);
  // `cat [ kat ]  animal` leaves ` kat ]  animal` in `rest`: the closing mark is found at 4,
  // giving `kat` and `animal`.
  if (line[parts.word.size()] == ' ' && rest.starts_with(' ')) {
    const std::size_t close = rest.find(" ]  ", 1);
    if (close != std::string_view::npos) {
      parts.pronunciation = rest.substr(1, close - 1);
      parts.description = rest.substr(close + 4);
      return parts;
    }
  }
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    parts.description = Trim(rest);
  } else {
    parts.pronunciation = Trim(rest.substr(0, close));
    parts.description = Trim(rest.substr(close + 1));
  }
  return parts;
}

}  // namespace quillmere::cli
