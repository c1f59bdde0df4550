// quillmere-dict's versions subcommand: the versions of the dictionary that
// saves replaced (FileVersions.h), listed, compared with the dictionary and
// restored.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quillmere::cli::commands {

// Prints the kept versions of the dictionary `dataFile`, the newest first,
// one a line: its number (1 = newest), TAB, when it was kept (local,
// "YYYY-MM-DD HH:MM:SS"), TAB, its line count, TAB, how it was kept, TAB, its
// file. Gives the exit status: 1 when there is none.
int ListVersions(const std::string& dataFile, std::FILE* out);

// Compares version `number`, as the old text, with the dictionary, as the
// new: prints the lines the version holds that the dictionary lacks, each
// after "- ", then those the dictionary holds that the version lacks, each
// after "+ " (repeats counted). Gives 0 when they hold the same lines, 1
// otherwise. Throws std::runtime_error naming a version that is not there.
int CompareVersion(const std::string& dataFile, std::size_t number, std::FILE* out);

// Makes version `number` the content of the dictionary, through its safe
// save, which keeps the content it replaces as a version of its own.
int RestoreVersion(const std::string& dataFile, std::size_t number, std::FILE* out);

// Removes every kept version that may go (FileVersions.h: VersionStore::Prune
// with `all`) and says what it freed.
int PruneVersions(const std::string& dataFile, std::FILE* out);

}  // namespace quillmere::cli::commands
