/*
 * Picks dictionary lines for a list of headwords and writes them out as a data file or as notes
 * for Anki's import. ChooseEntries gathers the lines; ExportEntries has ExportLines turn such
 * lines into the chosen format and saves the result. For Anki, FieldsOf splits each line and
 * AppendHtml escapes its parts. The fields and chosen lines are views, so the text they were taken
 * from must outlive them.
 */
#include "Flashcards.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "DataFile.h"
#include "EntryOrder.h"
#include "WordList.h"

namespace quillmere {
namespace {

bool Blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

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
      case '\t':
        out += "&#9;";
        break;
      case '\r':
        // A "\r\n" pair is taken as one break, so "a\r\nb" gives "a<br>b"; a lone '\r' gives a
        // break as well.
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

}  // namespace

EntryFields FieldsOf(std::string_view line) noexcept {
  EntryFields fields;
  fields.headword = HeadwordOf(line);
  if (fields.headword.empty()) return fields;
  // Past the byte before '[' and the bracket itself.
  const std::string_view rest = line.substr(fields.headword.size() + 2);
  // The exact layout is tried first and its spaces are kept. In "cat [ kat ]  animal" rest is "
  // kat ]  animal" and close is 4, which gives "kat" and, from 8, "animal". Searching from 1 keeps
  // close - 1 from wrapping when the pronunciation is empty.
  if (line[fields.headword.size()] == ' ' && rest.starts_with(' ')) {
    const std::size_t close = rest.find(" ]  ", 1);
    if (close != std::string_view::npos) {
      fields.pronunciation = rest.substr(1, close - 1);
      fields.description = rest.substr(close + 4);
      return fields;
    }
  }
  // Looser lines such as "cat [kat] animal" are split at the first ']' and trimmed; without one,
  // the whole rest is the description.
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    fields.description = Trim(rest);
  } else {
    fields.pronunciation = Trim(rest.substr(0, close));
    fields.description = Trim(rest.substr(close + 1));
  }
  return fields;
}

ChosenEntries ChooseEntries(const EntryList& dictionary, std::span<const std::string_view> headwords,
                            std::span<const std::string_view> kept) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> found;
  // Every wanted headword gets its key first, so one pass over the dictionary is enough and its
  // other lines are dropped.
  for (const std::string_view h : headwords) found.try_emplace(h);
  for (std::size_t i = 0; i < dictionary.size(); ++i) {
    const std::string_view line = dictionary[i];
    if (const auto it = found.find(HeadwordOf(line)); it != found.end()) it->second.push_back(line);
  }
  ChosenEntries chosen;
  std::unordered_set<std::string_view> taken;
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    // A repeated headword counts once, at its first place, and the kept line at that same index is
    // its fallback.
    if (!taken.insert(headwords[i]).second) continue;
    const std::vector<std::string_view>& lines = found[headwords[i]];
    if (!lines.empty()) {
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
    // Only neighbours are compared, so this relies on the sort to bring identical lines together.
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
    AppendHtml(note, f.description);
    // Done after the escaping, or the '&' put in here would itself be escaped: "#1" becomes
    // "&#35;1".
    if (note.starts_with('#')) note.replace(0, 1, "&#35;");  // not a header line
    notes.Add(note);
  }
  return std::move(notes).Finish();
}

std::size_t ExportEntries(const std::string& fileName, std::span<const std::string_view> lines, ExportFormat format) {
  const EntryList out = ExportLines(lines, format);
  SaveDataFile(fileName, out);
  // The three header lines are no notes. For a data file the count can be below lines.size(), as
  // duplicates are gone.
  return format == ExportFormat::Anki ? out.size() - 3 : out.size();
}

}  // namespace quillmere
