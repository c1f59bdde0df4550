// What the commands of quillmere-dict share: their exit statuses, the
// failure they report, the dictionary they use, and how they print.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/commands/Suggestions.h"
#include "core/DataFile.h"
#include "core/EntryList.h"

namespace quillmere::cli::commands {

// Exit statuses: found something, found nothing, failed.
inline constexpr int kFound = 0, kNothing = 1, kFailed = 2;

// A failure reported as one line with exit status 2; what() is that line.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dictionary a command uses.
struct DictionaryPath {
  std::string path;
  bool fromDataHome = false;  // not given, and the current folder had none

  // The dictionary used without --file: 0-Data.txt in the current folder,
  // or else the one the menu entry's program uses (in DataHome()).
  static DictionaryPath Default();
};

// The Failure for a dictionary that is not there.
Failure NoDictionary(const DictionaryPath& dictionary);

// Writes `line` and a line break to standard output.
void PrintLine(std::string_view line);

// Text of the dictionary: as it is, but with control characters shown
// escaped when standard output is a terminal.
std::string Shown(std::string_view text);

// Prints an entry line (Shown).
void PrintEntry(std::string_view line);

// Prints each note on standard error as a warning.
void Warn(const FileNotes& notes);

// The dictionary's lines; throws NoDictionary when it is not there.
EntryList LoadExisting(const DictionaryPath& dictionary);

// The dictionary's suggestions (see DictionarySuggestions::Open); throws
// NoDictionary when it is not there.
DictionarySuggestions OpenSuggestions(const DictionaryPath& dictionary, bool whole = false);

}  // namespace quillmere::cli::commands
