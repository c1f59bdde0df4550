/*
 * Lists, exports or clears the history and favourites kept beside a dictionary. Both listing
 * commands read their kept file first, then either pass its headwords to Export or print them as
 * TAB-separated fields. Export refuses a bad format or target before it loads the dictionary. The
 * headwords travel as views into the records read, so those records must outlive the call.
 */
#include "cli/commands/Kept.h"

#include <unistd.h>

#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/FileInput.h"
#include "cli/Text.h"
#include "core/DataFile.h"
#include "core/WordList.h"
#include "core/kept/Favourites.h"
#include "core/kept/Flashcards.h"
#include "core/kept/History.h"

namespace quillmere::cli::commands {
namespace {

// A headword as printed: its control characters escaped when `out` is a
// terminal.
std::string Shown(std::string_view headword, std::FILE* out) {
  // Asked on each call, because `out` is the caller's stream and need not be standard output.
  return ::isatty(::fileno(out)) == 1 ? Printable(headword) : std::string(headword);
}

void PrintFields(std::FILE* out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    // The exchange gives true only for the first field, so three fields get two TABs and none
    // leads the line.
    if (!std::exchange(first, false)) std::fputc('\t', out);
    std::fwrite(field.data(), 1, field.size(), out);
  }
  std::fputc('\n', out);
}

EntryList LoadDictionary(const std::string& dataFile) {
  EntryList lines;
  FileNotes notes;
  if (LoadDataFile(dataFile, lines, {.notes = &notes}) == LoadOutcome::Missing)
    throw std::runtime_error("no dictionary \"" + dataFile + "\" (give one with --file)");
  // Warnings go to standard error, which keeps them out of the lines written to `out`.
  for (const std::string& note : notes) std::fprintf(stderr, "quillmere-dict: warning: %s\n", Printable(note).c_str());
  return lines;
}

// Writes the entries of `headwords` (`keptLines`: the lines kept with them)
// as `exportTo` asks, and says how many.
int Export(const std::string& dataFile, const ExportOption& exportTo, bool replace,
           const std::vector<std::string_view>& headwords, const std::vector<std::string_view>& keptLines,
           std::FILE* out) {
  const auto& [name, file] = exportTo;
  if (name != "anki" && name != "data") throw std::runtime_error("--export: the format is anki or data, not " + name);
  // Called whether or not `replace` is set, so --force does not skip it.
  kept::RefuseKeptFiles(file, dataFile);
  // Answers before the dictionary is loaded; `replace` is also handed to ExportEntries, which does
  // the writing.
  if (!replace && Exists(file)) throw std::runtime_error("\"" + file + "\" exists; give --force to replace it");
  const EntryList dictionary = LoadDictionary(dataFile);
  const kept::ChosenEntries entries = kept::ChooseEntries(dictionary, headwords, keptLines);
  const std::size_t written = kept::ExportEntries(
      file, entries.lines, name == "anki" ? kept::ExportFormat::Anki : kept::ExportFormat::DataFile, dataFile, replace);
  // With 1 written and 2 missing: "1 entry written to FILE; 2 words are no longer in the
  // dictionary".
  std::string report = Grouped(written) + (written == 1 ? " entry" : " entries") + " written to " + file;
  if (entries.missing > 0)
    report += "; " + Grouped(entries.missing) + (entries.missing == 1 ? " word is" : " words are") +
              " no longer in the dictionary";
  // The report holds the file name as the user gave it, so it is escaped even when `out` is not a
  // terminal.
  std::fprintf(out, "%s\n", Printable(report).c_str());
  return 0;
}

}  // namespace

int RunHistory(const std::string& dataFile, std::size_t limit, const ExportOption& exportTo, bool replace,
               std::FILE* out) {
  const std::vector<kept::LookedUp> words =
      kept::MostRecentFirst(kept::HistoryFile(kept::HistoryFileOf(dataFile)).Read());
  if (!exportTo.first.empty()) {
    std::vector<std::string_view> headwords;
    for (const kept::LookedUp& word : words) headwords.push_back(word.headword);
    // The history passes no kept lines, and `limit` plays no part: every word is exported.
    return Export(dataFile, exportTo, replace, headwords, {}, out);
  }
  for (std::size_t i = 0; i < words.size() && i < limit; ++i)
    PrintFields(out,
                {kept::LocalTimeText(words[i].last), std::to_string(words[i].count), Shown(words[i].headword, out)});
  // Depends on the history, not on what was printed: a `limit` of 0 with words present still gives
  // 0.
  return words.empty() ? 1 : 0;
}

int ClearHistory(const std::string& dataFile) {
  kept::HistoryFile(kept::HistoryFileOf(dataFile)).Clear();
  return 0;
}

int RunFavourites(const std::string& dataFile, const ExportOption& exportTo, bool replace, std::FILE* out) {
  kept::FavouritesFile file(kept::FavouritesFileOf(dataFile));
  const std::vector<kept::Favourite>& favourites = file.Current();
  // Filled in step, so the same index in both means the same favourite.
  std::vector<std::string_view> headwords, keptLines;
  for (const kept::Favourite& f : favourites) {
    headwords.push_back(f.headword);
    keptLines.push_back(f.line);
  }
  // Comes before the load below because Export loads the dictionary itself.
  if (!exportTo.first.empty()) return Export(dataFile, exportTo, replace, headwords, keptLines, out);
  // Listing favourites needs the dictionary even when there are none, so a missing one throws
  // here; listing the history never opens it. The result is matched to `favourites` by index.
  const std::vector<std::size_t> found = WordList(LoadDictionary(dataFile)).FindEach(headwords);
  for (std::size_t i = 0; i < favourites.size(); ++i) {
    const std::string time = kept::LocalTimeText(favourites[i].time), word = Shown(favourites[i].headword, out);
    if (found[i] == kNone)
      PrintFields(out, {time, word, "not in the dictionary"});
    else
      PrintFields(out, {time, word});
  }
  return favourites.empty() ? 1 : 0;
}

}  // namespace quillmere::cli::commands
