/*
 * Settles which dictionary a command works on, opens it and prints its lines. A dictionary that is
 * not there ends as the same Failure on either route: LoadExisting checks an outcome,
 * OpenSuggestions translates an exception, and both let NoDictionary word the message.
 */
#include "cli/commands/Command.h"

#include <unistd.h>

#include <cstdio>

#include "cli/FileInput.h"
#include "cli/Text.h"
#include "core/file/DataHome.h"

namespace quillmere::cli::commands {

DictionaryPath DictionaryPath::Default() {
  DictionaryPath d{"0-Data.txt"};
  if (Exists(d.path)) return d;
  const std::optional<std::filesystem::path> home = DataHome();
  if (!home) return d;
  // Not tested for existence here: a missing file shows when it is loaded, and the flag then makes
  // NoDictionary name both places.
  return {(*home / "0-Data.txt").string(), true};
}

Failure NoDictionary(const DictionaryPath& dictionary) {
  return Failure("no dictionary \"" + dictionary.path + "\"" +
                 (dictionary.fromDataHome ? " nor 0-Data.txt in the current folder" : "") + " (give one with --file)");
}

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string Shown(std::string_view text) {
  // Asked once and kept for the life of the process, so standard output must not be redirected
  // after the first call.
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal ? Printable(text) : std::string(text);
}

void PrintEntry(std::string_view line) { PrintLine(Shown(line)); }

void Warn(const FileNotes& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "quillmere-dict: warning: %s\n", Printable(note).c_str());
}

EntryList LoadExisting(const DictionaryPath& dictionary) {
  EntryList lines;
  FileNotes notes;
  if (LoadDataFile(dictionary.path, lines, {.notes = &notes}) == LoadOutcome::Missing) throw NoDictionary(dictionary);
  Warn(notes);
  return lines;
}

DictionarySuggestions OpenSuggestions(const DictionaryPath& dictionary, bool whole) {
  try {
    return DictionarySuggestions::Open(dictionary.path, whole);
  } catch (const DictionarySuggestions::Missing&) {
    throw NoDictionary(dictionary);
  }
}

}  // namespace quillmere::cli::commands
