/*
 * Converts between TAB-separated text and dictionary entries. Reading loads the whole file,
 * rejects unsuitable text before the sink gets an entry, then cuts lines and cells as views
 * without copying. Writing turns each entry into three cells and commits the replacement after the
 * last one. WriteCell and ReadCell are a pair: their quote conditions must change together, or
 * cells come back altered.
 */
#include "cli/formats/TabSeparated.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cli/FileInput.h"
#include "cli/FileOutput.h"
#include "cli/Text.h"
#include "cli/formats/Entries.h"
#include "core/WordList.h"

namespace quillmere::cli::formats {
namespace {

// Whether a cell beginning with `c` would be a formula in a spreadsheet.
bool FormulaSign(char c) noexcept { return c == '=' || c == '+' || c == '-' || c == '@'; }

// A cell as written: one that a spreadsheet would take for a formula, or
// that begins with the quote that marks one as text, gets a quote before it.
void WriteCell(FileReplacer& out, std::string_view cell) {
  // `=x` becomes `'=x` and `'=x` becomes `''=x`, so taking one quote off restores either; `'tis`
  // and a lone quote pass unchanged.
  if (!cell.empty() &&
      (FormulaSign(cell[0]) || (cell[0] == '\'' && cell.size() > 1 && (FormulaSign(cell[1]) || cell[1] == '\''))))
    out.Write("'");
  out.Write(cell);
}

// A cell as read: the quote WriteCell put before it is taken off.
std::string_view ReadCell(std::string_view cell) noexcept {
  if (cell.size() > 1 && cell[0] == '\'' && (FormulaSign(cell[1]) || cell[1] == '\'')) cell.remove_prefix(1);
  return cell;
}

}  // namespace

std::size_t ReadTabbed(const std::string& path, EntrySink& sink, std::size_t& noTab, ImportBudget& budget) {
  const Bytes bytes = ReadWholeFile(path, &budget);
  std::string_view text = bytes.view();
  if (text.empty()) throw InputError(path + ": empty file");
  // Charged before any entry is added: 100 bytes holding 10 TABs spend 180.
  budget.Spend(text.size() + 8 * static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\t')), path);
  if (std::memchr(text.data(), '\0', text.size()) || !IsValidUtf8(text))
    throw InputError(path + ": not a dictionary (binary data or text that is not UTF-8)");
  if (text.find('\t') == std::string_view::npos)
    throw InputError(path + ": not a dictionary this program reads (no TAB-separated lines)");
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  std::size_t count = 0;
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = text.substr(0, end);
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    // A last line without a line end has end == text.size(), and remove_prefix must not go past
    // the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    ++count;
    const std::size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos) {
      ++noTab;
      continue;
    }
    const std::string_view word = line.substr(0, t1), rest = line.substr(t1 + 1);
    const std::size_t t2 = rest.find('\t');
    if (t2 == std::string_view::npos) {
      // The cells point into `bytes`, which lives only until this function returns.
      sink.Add(ReadCell(word), {}, ReadCell(rest));
    } else {
      sink.Add(ReadCell(word), ReadCell(rest.substr(0, t2)), ReadCell(rest.substr(t2 + 1)));
    }
  }
  return count;
}

ExportCounts WriteTabbed(const std::string& path, const EntryList& lines, mode_t mode) {
  ExportCounts counts;
  FileReplacer out(path, mode);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const EntryFields p = FieldsOf(lines[i]);
    if (p.headword.empty()) {
      ++counts.noHeadword;
      continue;
    }
    // A headword `a<TAB>b` would come back as headword `a` with `b` starting the pronunciation.
    if (p.headword.find('\t') != std::string_view::npos || p.pronunciation.find('\t') != std::string_view::npos) {
      ++counts.unfit;
      continue;
    }
    WriteCell(out, p.headword);
    out.Write("\t");
    WriteCell(out, p.pronunciation);
    // Written even after an empty pronunciation: without it, a description `d<TAB>e` would be read
    // as pronunciation `d` and description `e`.
    out.Write("\t");
    WriteCell(out, p.description);
    out.Write("\n");
    ++counts.written;
  }
  out.Commit();
  return counts;
}

}  // namespace quillmere::cli::formats
