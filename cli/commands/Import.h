// Reading other dictionaries' files into entry lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/FileInput.h"
#include "cli/formats/Entries.h"

namespace quillmere::cli {
class Progress;
}  // namespace quillmere::cli

namespace quillmere::cli::commands {

enum class Format { StarDict, Dictd, Tabbed };

struct SourceFile {
  Format format;
  std::string path;    // the .ifo, the .index, or the word list
  bool named = false;  // the user named this file, not another of its group or its folder
};

// The dictionaries `path` names, with their format found from the files
// themselves. Any file of a StarDict group or a dictd database stands for the
// whole of it; a folder stands for every StarDict .ifo and dictd .index in
// it. Throws InputError for a missing file, an empty file, a folder with no
// dictionary, or a file that is none of the formats.
std::vector<SourceFile> FindSources(const std::string& path);

struct ImportedLines {
  formats::EntrySink sink;
  std::size_t declared = 0;  // entries the sources' own indexes hold
  std::size_t noTab = 0;     // word list lines without a TAB
};

// Reads every source into lines, in order, within `budget`. Throws
// InputError at the first source that cannot be read or that the budget
// cannot hold.
void ReadSources(const std::vector<SourceFile>& sources, ImportedLines& out, Progress& progress, ImportBudget& budget);

}  // namespace quillmere::cli::commands
