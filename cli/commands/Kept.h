// quillmere-dict's history and favourites subcommands: what the window keeps
// beside the dictionary (History.h, Favourites.h), listed, exported, cleared.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace quillmere::cli::commands {

// `--export FORMAT FILE`, FORMAT anki (notes for Anki's import) or data (a
// dictionary), as given; empty when not given.
using ExportOption = std::pair<std::string, std::string>;

// Without `exportTo`, prints the `limit` words of the history of the
// dictionary `dataFile` looked up last, the most recent first, one a line:
// the time of its last lookup (local, "YYYY-MM-DD HH:MM"), TAB, how often it
// was looked up, TAB, the headword. With it, writes the entries of every word
// of the history (ExportEntries: a file already there only with `replace`),
// and prints how many. Gives the exit status: 1 when the
// history is empty. Throws std::runtime_error (FileError among them) with
// the message for the user.
int RunHistory(const std::string& dataFile, std::size_t limit, const ExportOption& exportTo, bool replace,
               std::FILE* out);

// Empties the history of the dictionary `dataFile`.
int ClearHistory(const std::string& dataFile);

// Without `exportTo`, prints the favourites of the dictionary `dataFile`, the
// most recently marked first, one a line: when it was marked, TAB, the
// headword, and TAB "not in the dictionary" for one the dictionary no longer
// has. With it, writes their entries (a favourite whose headword is gone
// with its line as it was marked), and prints how many. Gives the exit
// status: 1 when there is none. Throws as RunHistory.
int RunFavourites(const std::string& dataFile, const ExportOption& exportTo, bool replace, std::FILE* out);

}  // namespace quillmere::cli::commands
