/*
 * Answers each query with ranked suggestions, as text or as tab-separated rows. Queries come from
 * the arguments, and "-" stands for the lines of standard input. Answers and messages are gathered
 * in `out` and `errors`; with "-" among the queries they are written along the way, otherwise only
 * after the dictionary's lock is released.
 */
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/Text.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Suggestions.h"
#include "core/WordList.h"

namespace quillmere::cli::commands {

int RunSuggest(const DictionaryPath& dictionary, const std::vector<std::string>& queries, std::size_t limit, bool tsv) {
  // Queries from standard input may come slowly: the file is then copied
  // and its lock let go at once. Otherwise the lock is let go before
  // anything is printed.
  const bool fromInput = std::find(queries.begin(), queries.end(), "-") != queries.end();
  DictionarySuggestions suggestions = OpenSuggestions(dictionary, fromInput);
  std::size_t answered = 0;
  std::string out, errors;
  const auto flush = [&out, &errors] {
    std::fputs(errors.c_str(), stderr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
    errors.clear();
  };
  const auto run = [&](std::string_view query) {
    const std::vector<find::Suggestion> found = suggestions.Suggest(query, limit);
    answered += !found.empty();
    // A query without suggestions gets a message in text form only; in tab-separated form it
    // leaves no row at all.
    if (!tsv) {
      if (found.empty()) {
        errors.append("quillmere-dict: no suggestion for \"").append(Printable(query)).append("\"\n");
        if (fromInput) flush();
        return;
      }
      out.append(Shown(query)).append(":\n");
    }
    for (std::size_t rank = 0; rank < found.size(); ++rank) {
      const std::string_view line = suggestions.Line(found[rank].line);
      const std::string_view reason = find::ReasonText(found[rank].reason);
      if (tsv) {
        out.append(Shown(query)).append("\t").append(std::to_string(rank + 1)).append("\t");
        out.append(Shown(HeadwordOf(line))).append("\t").append(reason).append("\t").append(Shown(line)).append("\n");
      } else {
        out.append("  ").append(std::to_string(rank + 1)).append(". ").append(Shown(line));
        out.append("  (").append(reason).append(")\n");
      }
    }
    // Beyond 65536 bytes the output is written, but only with standard input in play, when the
    // lock is already gone. Otherwise it keeps growing until the end.
    if (fromInput && out.size() > (1 << 16)) flush();
  };
  for (const std::string& query : queries) {
    if (query != "-") {
      run(query);
      continue;
    }
    std::string line;
    // Reads to the end of input, so a second "-" finds no more lines.
    while (std::getline(std::cin, line)) {
      // getline takes off the LF only; a line ending in CR LF would keep its CR as part of the
      // query.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      run(line);
    }
  }
  // Must follow the last query, since lines may still be read through the descriptor this closes,
  // and precede flush(), which may wait on a slow reader.
  suggestions.Release();
  flush();
  return answered ? kFound : kNothing;
}

}  // namespace quillmere::cli::commands
