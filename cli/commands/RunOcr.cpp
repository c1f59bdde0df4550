/*
 * Prints the words read in each picture with their boxes and ranked suggestions, as indented text
 * or as tab-separated rows. One reading process and one opened dictionary serve all pictures. Each
 * picture's output is gathered in `out` and written in one go, after the picture has been read.
 */
#include <cstdio>

#include "cli/FileInput.h"
#include "cli/Text.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Ocr.h"
#include "cli/commands/Suggestions.h"
#include "core/WordList.h"

namespace quillmere::cli::commands {

int RunOcr(const DictionaryPath& dictionary, const std::vector<std::string>& pictures, std::size_t limit, bool tsv) {
  // The reading process is forked while this one is small.
  PictureWords reader;
  const DictionarySuggestions suggestions = OpenSuggestions(dictionary);
  std::size_t answered = 0, failed = 0;
  for (const std::string& path : pictures) {
    std::vector<WordFound> words;
    try {
      // Only InputError skips to the next picture. Anything else, such as the reader's own
      // failure, ends the command, and the output of earlier pictures stands.
      words = reader.Read(path, suggestions, limit);
    } catch (const InputError& e) {
      std::fprintf(stderr, "quillmere-dict: %s\n", Printable(e.what()).c_str());
      ++failed;
      continue;
    }
    std::string out;
    if (!tsv) out.append(Shown(path)).append(":\n");
    for (const WordFound& w : words) {
      // Adds 0 or 1: words with at least one suggestion are counted, not the suggestions.
      answered += !w.suggestions.empty();
      const std::string box = std::to_string(w.box.x) + "\t" + std::to_string(w.box.y) + "\t" +
                              std::to_string(w.box.width) + "\t" + std::to_string(w.box.height);
      if (!tsv) {
        out.append("  ").append(Shown(w.text)).append("  (at ").append(std::to_string(w.box.x)).append(",");
        out.append(std::to_string(w.box.y)).append(", ").append(std::to_string(w.box.width)).append(" x ");
        out.append(std::to_string(w.box.height)).append(")\n");
        if (w.suggestions.empty()) out.append("    no suggestion\n");
      } else if (w.suggestions.empty()) {
        // The four tabs leave rank, headword, reason and line number empty, so this row has the
        // same ten columns as a row with a suggestion.
        out.append(Shown(path)).append("\t").append(box).append("\t").append(Shown(w.text)).append("\t\t\t\t\n");
      }
      for (std::size_t rank = 0; rank < w.suggestions.size(); ++rank) {
        const find::Suggestion& s = w.suggestions[rank];
        const std::string_view line = suggestions.Line(s.line);
        const std::string_view reason = find::ReasonText(s.reason);
        if (tsv) {
          out.append(Shown(path)).append("\t").append(box).append("\t").append(Shown(w.text)).append("\t");
          out.append(std::to_string(rank + 1)).append("\t").append(Shown(HeadwordOf(line))).append("\t");
          // Lines are indexed from 0 but shown from 1: index 0 is printed as 1.
          out.append(reason).append("\t").append(std::to_string(s.line + 1)).append("\n");
        } else {
          out.append("    ").append(std::to_string(rank + 1)).append(". ").append(Shown(line));
          out.append("  (").append(reason).append(")\n");
        }
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  // One failed picture decides the exit code, even when others gave suggestions.
  if (failed) return kFailed;
  return answered ? kFound : kNothing;
}

}  // namespace quillmere::cli::commands
