/*
 * Prints or counts the lines that contain a text, comparing both in NFC. The search may run on a
 * composed copy, but what is printed comes from the dictionary's own lines.
 */
#include <cstdio>
#include <optional>

#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "core/DescriptionSearch.h"
#include "find/NormalForm.h"

namespace quillmere::cli::commands {

int RunSearch(const DictionaryPath& dictionary, const std::string& text, bool countOnly) {
  const EntryList lines = LoadExisting(dictionary);
  // Canonically equivalent texts match: both sides in NFC, the lines only
  // when some are not.
  std::optional<EntryList> composed;
  // The first line not in NFC makes the inner loop compose all lines, and `composed` then ends
  // this loop.
  for (std::size_t i = 0; i < lines.size() && !composed; ++i) {
    if (find::IsNfc(lines[i])) continue;
    std::string all;
    all.reserve(lines.text().size());
    for (std::size_t j = 0; j < lines.size(); ++j) all.append(find::Nfc(lines[j])).append("\n");
    composed = EntryList::FromText(all);
  }
  const std::vector<std::size_t> matches = FindMatchingLines(find::Nfc(text), composed ? *composed : lines);
  if (countOnly) {
    std::printf("%zu\n", matches.size());
  } else {
    // The copy has one line for each original, in the same order, so its indices fit `lines` too.
    for (std::size_t i : matches) PrintEntry(lines[i]);
  }
  return matches.empty() ? kNothing : kFound;
}

}  // namespace quillmere::cli::commands
