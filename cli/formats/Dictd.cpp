/*
 * Reads a dictd database into an entry sink. The index is parsed first, into views of its bytes
 * plus an offset and a length for each article; the furthest article end then tells how much of
 * the companion file to read. Ranges and budget are checked before the sink is touched, and only
 * then is each article split into headword, pronunciation and description. The buffers of both
 * files must stay alive until the last entry is added, because the entries are views into them.
 */
#include "cli/formats/Dictd.h"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

#include "cli/FileInput.h"
#include "cli/Progress.h"
#include "cli/Text.h"
#include "cli/formats/Entries.h"

namespace quillmere::cli::formats {

namespace {

// The five cases cover 0 to 63; -1 marks a byte that is no digit.
int DigitValue(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

struct IndexLine {
  std::string_view word, offset, length, original;
};

// Splits an index line into its TAB-separated fields (the fourth, the
// headword as written, is optional); false when it has fewer than three.
bool SplitIndexLine(std::string_view line, IndexLine& out) noexcept {
  const std::size_t t1 = line.find('\t');
  if (t1 == std::string_view::npos) return false;
  const std::size_t t2 = line.find('\t', t1 + 1);
  if (t2 == std::string_view::npos) return false;
  // With no third TAB, t3 is the line's size, which marks the fourth field as absent. For "cat",
  // "B", "Q" joined by TABs, t1 is 3, t2 is 5 and t3 is 7, the size. A fifth field, if there is
  // one, is cut off at t4.
  const std::size_t t3 = std::min(line.find('\t', t2 + 1), line.size());
  const std::size_t t4 = t3 < line.size() ? std::min(line.find('\t', t3 + 1), line.size()) : t3;
  out = {line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1, t3 - t2 - 1),
         t3 < line.size() ? line.substr(t3 + 1, t4 - t3 - 1) : std::string_view()};
  return true;
}

bool IsDatabaseEntry(std::string_view word) noexcept {
  return word.starts_with("00database") || word.starts_with("00-database-");
}

// What an article's first line gives.
struct ArticleStart {
  std::string_view headword;  // as printed; empty when the line does not repeat it
  std::string_view pronunciation, description;
};

// Splits off the article's first line when it repeats the headword, alone
// or as "headword /pronunciation/ notes" (FreeDict). The headword printed
// there is the real spelling when dictd's folding of it gives the index's
// key (DictdKey); the index's key often lost its case, punctuation or marks.
ArticleStart SplitArticle(std::string_view key, std::string_view article) {
  ArticleStart a;
  a.description = article;
  const std::size_t eol = std::min(article.find('\n'), article.size());
  const std::string_view first = Trim(article.substr(0, eol));
  // The start is capped because substr throws past the end, as it would for an article of one line
  // without a line break.
  const std::string_view rest = article.substr(std::min(eol + 1, article.size()));
  if (first.empty() || key.empty()) return a;
  const std::string folded = DictdKey(key);
  if (DictdKey(first) == folded) {
    a.headword = first;
    a.description = rest;
    return a;
  }
  // For "cat /kat/ n.", open is 3 and close is 8, so the headword is "cat", the pronunciation the
  // 3 bytes from 5, "kat", and the notes "n.".
  const std::size_t open = first.find(" /");
  if (open == std::string_view::npos) return a;
  const std::size_t close = first.find('/', open + 2);
  // A closing slash must end the line or be followed by a space. "see /usr/bin" fails this and
  // stays in the description.
  if (close == std::string_view::npos || (close + 1 < first.size() && first[close + 1] != ' ')) return a;
  const std::string_view printed = Trim(first.substr(0, open));
  if (DictdKey(printed) == folded) {
    // A printed word that folds differently but begins with the same byte, case aside, still gives
    // its pronunciation; headword then stays empty and the caller falls back on the index's word.
    a.headword = printed;
  } else if (!EqualsFolded(first.substr(0, 1), key.substr(0, 1))) {
    // Another first line: the article's text.
    return a;
  }
  a.pronunciation = Trim(first.substr(open + 2, close - open - 2));
  const std::string_view notes = Trim(first.substr(close + 1));
  // The notes stay in front of the senses.
  a.description = notes.empty() ? rest : std::string_view(notes.data(), article.data() + article.size() - notes.data());
  return a;
}

}  // namespace

std::string DictdKey(std::string_view text) {
  std::string key;
  // A space is only remembered here and written before the next character kept. Runs thus shrink
  // to one, a trailing space is never written, and "a - b" gives "a b".
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U8_NEXT(text.data(), i, text.size(), c);
    // Malformed UTF-8 gives a negative value and is dropped.
    if (c < 0) continue;
    if (u_isUWhiteSpace(c)) {
      space = !key.empty();
      continue;
    }
    if (!u_isalnum(c)) continue;
    if (space) key += ' ';
    space = false;
    c = u_tolower(c);
    char bytes[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    key.append(bytes, static_cast<std::size_t>(n));
  }
  return key;
}

bool DecodeDictdNumber(std::string_view digits, std::uint64_t& value) noexcept {
  // Eight digits of 6 bits make 48 bits, so the value cannot overflow. "BA" is 1 * 64 + 0 = 64.
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    const int d = DigitValue(c);
    if (d < 0) return false;
    value = value * 64 + static_cast<std::uint64_t>(d);
  }
  return true;
}

std::size_t ReadDictd(const std::string& indexPath, bool named, EntrySink& sink, Progress& progress,
                      ImportBudget& budget) {
  // Without a slash rfind gives npos, and npos + 1 is 0, so the folder is empty.
  const std::string folder = indexPath.substr(0, indexPath.rfind('/') + 1);
  if (!named) RequireInFolder(indexPath, folder);
  const std::string base = indexPath.ends_with(".index") ? indexPath.substr(0, indexPath.size() - 6) : indexPath;
  // The uncompressed file is preferred when both exist.
  std::string dictPath = base + ".dict";
  if (!Exists(dictPath)) dictPath = base + ".dict.dz";
  if (!Exists(dictPath)) throw InputError(indexPath + ": missing companion file " + base + ".dict or .dict.dz");
  RequireInFolder(dictPath, folder);

  progress.SetLabel("reading " + indexPath);
  const Bytes index = ReadWholeFile(indexPath, &budget);
  if (index.size() == 0) throw InputError(indexPath + ": empty file");

  struct Entry {
    std::string_view word, original;
    std::uint64_t offset, length;
  };
  std::vector<Entry> entries;
  std::vector<std::size_t> lineNumbers;
  std::uint64_t needed = 0, lineBytes = 0;
  std::string_view text = index.view();
  // Blank lines are skipped but still counted, so that messages give the line's true number in the
  // file.
  for (std::size_t lineNo = 1; !text.empty(); ++lineNo) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    IndexLine f;
    Entry e;
    if (!SplitIndexLine(line, f) || !DecodeDictdNumber(f.offset, e.offset) || !DecodeDictdNumber(f.length, e.length))
      throw InputError(indexPath + ":" + std::to_string(lineNo) + ": not a dictd index line");
    if (!IsValidUtf8(f.word) || !IsValidUtf8(f.original))
      throw InputError(indexPath + ":" + std::to_string(lineNo) + ": invalid UTF-8");
    e.word = f.word;
    e.original = f.original;
    // Numbers of 8 digits at most: their sum cannot overflow.
    needed = std::max(needed, e.offset + e.length);
    entries.push_back(e);
    lineNumbers.push_back(lineNo);
  }
  // Only the bytes the articles take are decompressed.
  const Bytes dict = ReadMaybeCompressed(dictPath, needed, budget).bytes;

  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // The offset is tested first, so that the subtraction cannot wrap. Database entries are held
    // to this too, as they are dropped only afterwards.
    if (e.offset > dict.size() || e.length > dict.size() - e.offset)
      throw InputError(indexPath + ":" + std::to_string(lineNumbers[i]) + ": the article of \"" + std::string(e.word) +
                       "\" is past the end of " + dictPath + " (" + std::to_string(dict.size()) + " bytes)");
    if (IsDatabaseEntry(e.word)) continue;
    // Counted per entry, not per article: index lines may share one article, and each adds a line
    // of its own to the sink.
    lineBytes += e.word.size() + e.length + 8;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. lineNumbers is
    // not compacted and matches entries only within this loop.
    entries[kept++] = e;
  }
  entries.resize(kept);
  budget.Spend(lineBytes, indexPath);

  sink.Reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const ArticleStart a = SplitArticle(e.word, dict.view().substr(e.offset, e.length));
    // The headword as written: the index's own, else the article's.
    const std::string_view word = !e.original.empty() ? e.original : !a.headword.empty() ? a.headword : e.word;
    sink.Add(word, a.pronunciation, Trim(a.description));
    if (i % 65536 == 0) progress.Update(i, entries.size());
  }
  // Includes entries the sink skipped for an empty word or a bracket.
  return entries.size();
}

}  // namespace quillmere::cli::formats
