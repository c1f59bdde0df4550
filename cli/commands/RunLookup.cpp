/*
 * Prints the entries of each word, looking up one word after another in the file. The suggestions
 * are opened only for a word that has no entry, and their text goes to standard error, so standard
 * output holds entries alone. One word found is enough for kFound.
 */
#include <cstdint>
#include <cstdio>

#include "cli/FileInput.h"
#include "cli/Text.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Lookup.h"
#include "cli/commands/Suggestions.h"

namespace quillmere::cli::commands {

int RunLookup(const DictionaryPath& dictionary, const std::vector<std::string>& words, bool prefix, bool ignoreCase,
              std::size_t limit) {
  const std::string& file = dictionary.path;
  if (!Exists(file)) throw NoDictionary(dictionary);
  std::size_t total = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    FileNotes notes;
    // `limit` holds for prefix lookups only; an exact one returns every line. The notes are asked
    // for with the first word alone, or they would be repeated for each.
    const std::vector<std::string> lines =
        FindHeadwordLines(file, word, {prefix, ignoreCase}, prefix ? limit : SIZE_MAX, i == 0 ? &notes : nullptr);
    Warn(notes);
    for (const std::string& line : lines) PrintEntry(line);
    const std::size_t found = lines.size();
    total += found;
    if (found) continue;
    std::fprintf(stderr, "quillmere-dict: no entry for \"%s\"\n", Printable(word).c_str());
    // The three words most likely meant, taken before anything is printed,
    // so that no lock is held while the output waits.
    std::string meant;
    {
      DictionarySuggestions suggestions = OpenSuggestions(dictionary);
      for (const find::Suggestion& s : suggestions.Suggest(word, 3)) {
        const std::string_view reason = find::ReasonText(s.reason);
        // Copied into `meant`, as views of lines must not outlive `suggestions`.
        meant.append("  ").append(Printable(suggestions.Line(s.line))).append("  (").append(reason).append(")\n");
      }
    }
    if (!meant.empty()) std::fprintf(stderr, "did you mean:\n%s", meant.c_str());
  }
  return total ? kFound : kNothing;
}

}  // namespace quillmere::cli::commands
