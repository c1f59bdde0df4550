/*
 * Turns headwords into entry lines, and entry lines into a file that can be taken away.
 * ChooseEntries gathers the lines, ExportLines shapes them into a sorted data file or into notes
 * under a three-line header, and ExportEntries writes the result once RefuseKeptFiles has ruled
 * out the dictionary's own files. The chosen lines stay views, so the dictionary and the kept
 * lines must outlive them.
 */
#include "core/kept/Flashcards.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/DataFile.h"
#include "core/EntryOrder.h"
#include "core/WordList.h"
#include "core/file/FileIdentity.h"
#include "core/file/FileSave.h"
#include "core/file/WholeFile.h"
#include "core/kept/Favourites.h"
#include "core/kept/History.h"

namespace quillmere::kept {
namespace {

// Appends `text` as the content of an HTML field of Anki's import.
void AppendHtml(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (const char c = text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // A raw TAB would end the field early, since it is what separates Front from Back.
      case '\t':
        out += "&#9;";
        break;
      case '\r':
        // Steps over the LF of a CR LF pair so that the pair gives one break: "a\r\nb" becomes
        // "a<br>b". A lone CR falls through to the same break.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        [[fallthrough]];
      case '\n':
        out += "<br>";
        break;
      default:
        out.push_back(c);
    }
  }
}

// The character reference that a field's first character `c` is written as:
// '#' would begin a header line, and = + - @ a formula in a spreadsheet.
std::string_view FieldStartEscape(char c) noexcept {
  switch (c) {
    case '#':
      return "&#35;";
    case '=':
      return "&#61;";
    case '+':
      return "&#43;";
    case '-':
      return "&#45;";
    case '@':
      return "&#64;";
    default:
      return {};
  }
}

}  // namespace

ChosenEntries ChooseEntries(const EntryList& dictionary, std::span<const std::string_view> headwords,
                            std::span<const std::string_view> kept) {
  // Every wanted headword gets a slot first, so one pass over the dictionary is enough, however
  // many headwords there are. The keys are views into `headwords`.
  std::unordered_map<std::string_view, std::vector<std::string_view>> found;
  for (const std::string_view h : headwords) found.try_emplace(h);
  for (std::size_t i = 0; i < dictionary.size(); ++i) {
    const std::string_view line = dictionary[i];
    if (const auto it = found.find(HeadwordOf(line)); it != found.end()) it->second.push_back(line);
  }
  ChosenEntries chosen;
  std::unordered_set<std::string_view> taken;
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    // The first occurrence of a repeated headword decides its place and which `kept[i]` can stand
    // in for it; later ones add neither lines nor to `missing`.
    if (!taken.insert(headwords[i]).second) continue;
    const std::vector<std::string_view>& lines = found[headwords[i]];
    if (!lines.empty()) {
      // A headword may have several entries, and all of them are taken in file order.
      chosen.lines.insert(chosen.lines.end(), lines.begin(), lines.end());
    } else if (i < kept.size() && !kept[i].empty()) {
      chosen.lines.push_back(kept[i]);
    } else {
      ++chosen.missing;
    }
  }
  return chosen;
}

EntryList ExportLines(std::span<const std::string_view> lines, ExportFormat format) {
  if (format == ExportFormat::DataFile) {
    std::vector<std::string_view> sorted(lines.begin(), lines.end());
    SortLines(sorted);
    // std::unique drops only neighbouring duplicates, so it has to follow the sort.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return EntryList::FromLines(sorted);
  }
  EntryList::Builder notes;
  notes.Add("#separator:tab");
  notes.Add("#html:true");
  notes.Add("#columns:Front\tBack");
  std::string note;
  for (const std::string_view line : lines) {
    const EntryFields f = FieldsOf(line);
    if (f.headword.empty()) continue;
    note.clear();
    AppendHtml(note, f.headword);
    if (!f.pronunciation.empty()) {
      note += " [ ";
      AppendHtml(note, f.pronunciation);
      note += " ]";
    }
    note.push_back('\t');
    // Where Back begins. The loop below treats this field before the one at 0, because a
    // replacement at 0 would shift it: in "-ish\t=x" Back starts at 5, but at 9 once '-' has
    // become "&#45;". With an empty description note[back] is the string's terminating null, which
    // needs no escape.
    const std::size_t back = note.size();
    AppendHtml(note, f.description);
    // Neither a header line nor, opened in a spreadsheet, a formula.
    for (const std::size_t field : {back, std::size_t{0}})
      if (const std::string_view sign = FieldStartEscape(note[field]); !sign.empty()) note.replace(field, 1, sign);
    notes.Add(note);
  }
  return std::move(notes).Finish();
}

void RefuseKeptFiles(const std::string& fileName, const std::string& dataFile) {
  for (const std::string& own : {dataFile, HistoryFileOf(dataFile).string(), FavouritesFileOf(dataFile).string()})
    if (file::SameFileAs(fileName, own))
      throw FileError(file::Quoted("", fileName) +
                      " is the dictionary, its history or its favourites: an export never writes over them");
}

std::size_t ExportEntries(const std::string& fileName, std::span<const std::string_view> lines, ExportFormat format,
                          const std::string& dataFile, bool replace) {
  // Comes before anything is built or written, and holds even when `replace` is true.
  RefuseKeptFiles(fileName, dataFile);
  const EntryList out = ExportLines(lines, format);
  // Made with the umask, and no more readable than the dictionary.
  struct stat st {};
  // NewFileMode gives the upper limit and the dictionary's mode narrows it: 0644 with a dictionary
  // of 0640 gives 0640. The owner's read and write bits are not narrowed away, execute bits are
  // dropped, and a dictionary that stat cannot read counts as 0600.
  const mode_t mode = file::NewFileMode() & ((::stat(dataFile.c_str(), &st) == 0 ? st.st_mode : 0600) | 0600) & 0666;
  file::WriteFileWhole(fileName, out.text(), mode, replace);
  // The three header lines are not entries: two notes make five lines and give 2.
  return format == ExportFormat::Anki ? out.size() - 3 : out.size();
}

}  // namespace quillmere::kept
