/*
 * Turns the files of a dictionary into calls of the sink, in two passes over the articles so that
 * a bad one stops the import before anything is added. ReadStarDict takes the steps in order: the
 * .ifo gives paths, counts and field types; the .idx gives each word's place in the .dict; those
 * places tell how much of the .dict to decompress; the .syn refers to .idx entries by position.
 * ArticleReader then spends the budget, parses every article to check it, and parses again to add.
 * Words and articles are views into the loaded bytes, which must stay alive throughout.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/FileInput.h"
#include "cli/Progress.h"
#include "cli/Text.h"
#include "cli/formats/Entries.h"
#include "cli/formats/Markup.h"
#include "cli/formats/StarDict.h"

namespace quillmere::cli::formats {
namespace {

std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first of `candidates` that exists, or an InputError naming the first.
std::string Companion(const std::string& ifo, std::initializer_list<std::string> candidates) {
  // The order of the candidates is the preference: with both a plain and a compressed file
  // present, the callers' lists make the plain one win.
  for (const auto& c : candidates)
    if (Exists(c)) return c;
  std::string names;
  for (const auto& c : candidates) names += (names.empty() ? "" : " or ") + FileName(c);
  throw InputError(ifo + ": missing companion file " + names);
}

// The key=value lines after the magic line. A line without '=' is skipped, and emplace keeps the
// first value of a repeated key. Keys are trimmed here but values are not, so those who use a
// value trim it where spaces may matter.
std::map<std::string, std::string> ReadIfo(const std::string& path) {
  const Bytes bytes = ReadWholeFile(path);
  std::string_view text = bytes.view();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::string, std::string> keys;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack its line break; end is then text.size(), and the min keeps
    // remove_prefix from going one past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      if (line != kIfoMagic)
        throw InputError(path + ": not a StarDict .ifo file (its first line is not \"" + std::string(kIfoMagic) +
                         "\")");
      first = false;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) keys.emplace(Trim(line.substr(0, eq)), line.substr(eq + 1));
  }
  if (first) throw InputError(path + ": empty file");
  return keys;
}

// A missing key gives 0 unless it is required. The whole trimmed value must be digits that fit 64
// bits: " 12 " gives 12, while "12a", "-1" and an empty value throw.
std::uint64_t Number(const std::map<std::string, std::string>& keys, const std::string& key, const std::string& ifo,
                     bool required) {
  const auto it = keys.find(key);
  if (it == keys.end()) {
    if (required) throw InputError(ifo + ": no " + key + "= line");
    return 0;
  }
  const std::string_view v = Trim(it->second);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty())
    throw InputError(ifo + ": " + key + "=" + it->second + " is not a number");
  return n;
}

std::uint64_t BigEndian(const char* p, int bytes) noexcept {
  std::uint64_t v = 0;
  // Without the cast, a byte from 0x80 up could be sign-extended and overwrite the higher bytes.
  // The bytes 00 00 01 02 give 258.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The word points into the .idx bytes, so it is valid only as long as their buffer.
struct IdxEntry {
  std::string_view word;
  std::uint64_t offset, size;
};

std::vector<IdxEntry> ParseIdx(const std::string& path, std::string_view idx, int offsetBytes, std::size_t expected) {
  std::vector<IdxEntry> entries;
  // The expected count comes from the .ifo and may be far too large, so the file's size caps the
  // reservation. The shortest entry is an empty word: its NUL, the offset and a 4-byte size.
  entries.reserve(std::min<std::size_t>(expected, idx.size() / (offsetBytes + 5)));
  std::size_t i = 0;
  while (i < idx.size()) {
    const void* nul = std::memchr(idx.data() + i, '\0', idx.size() - i);
    const std::size_t end = nul ? static_cast<const char*>(nul) - idx.data() : idx.size();
    // The test for a missing NUL comes first because end is then idx.size(), and the subtraction
    // would wrap around.
    if (!nul || idx.size() - end - 1 < static_cast<std::size_t>(offsetBytes) + 4)
      throw InputError(path + ": truncated: entry " + Grouped(entries.size() + 1) + " is cut short");
    const char* p = idx.data() + end + 1;
    entries.push_back({idx.substr(i, end - i), BigEndian(p, offsetBytes), BigEndian(p + offsetBytes, 4)});
    // With 4-byte offsets, "cat" at 0 has its NUL at 3 and its numbers at 4 to 11, so the next
    // entry starts at 12.
    i = end + 1 + offsetBytes + 4;
  }
  return entries;
}

struct Article {
  std::string pronunciation, description;
};

// Adds the text of a field of type `type` to the article.
void AddField(char type, std::string_view field, Article& a) {
  // Empty text adds no separator, so an empty field between two others leaves no doubled one.
  auto append = [](std::string& to, std::string_view text, std::string_view separator) {
    if (text.empty()) return;
    if (!to.empty()) to += separator;
    to += text;
  };
  switch (type) {
    case 'm':
      append(a.description, field, " ");
      break;
    case 't':
      append(a.pronunciation, field, ", ");
      break;
    case 'g':
    case 'h':
    case 'x': {
      PlainArticle plain = PlainFromMarkup(field, type == 'x');
      append(a.pronunciation, plain.pronunciation, ", ");
      append(a.description, plain.description, " ");
      break;
    }
    // ParseArticle has already found where the field ends, so a type that is not used is dropped
    // without upsetting the fields after it.
    default:
      break;
  }
}

// An upper-case type marks a field that starts with its size in 4 bytes; a lower-case one marks a
// field ended by a NUL.
bool IsUpper(char t) noexcept { return t >= 'A' && t <= 'Z'; }

// The entries of an article, `count` of `entries` (kept for their storage).
struct Articles {
  std::vector<Article> entries;
  std::size_t count = 0;

  // Growing the vector can move its elements, so a reference from an earlier call must not be used
  // after this one. Clearing keeps each string's capacity for the next article.
  Article& Next() {
    if (count == entries.size()) entries.emplace_back();
    Article& a = entries[count++];
    a.pronunciation.clear();
    a.description.clear();
    return a;
  }
  void Clear() noexcept { count = 0; }
};

// The fields of an article as its entries; false when it is malformed.
bool ParseArticle(std::string_view art, std::string_view types, Articles& out) {
  out.Clear();
  // One entry is opened even for an empty article, so count is at least 1 after a parse; Check
  // relies on this when it subtracts 1.
  Article* a = &out.Next();
  if (!types.empty()) {
    for (std::size_t k = 0; k < types.size(); ++k) {
      const char t = types[k];
      // With a given type sequence, the last field runs to the end of the article and has neither
      // size nor NUL, even for an upper-case type. With "tm", the bytes "a", NUL, "b" give
      // pronunciation "a" and description "b".
      if (k + 1 == types.size()) {
        AddField(t, art, *a);
      } else if (IsUpper(t)) {
        // The length of 4 is tested first so that the size can be read and the subtraction cannot
        // wrap. Comparing against what remains avoids adding 4 to a size from the file.
        if (art.size() < 4 || art.size() - 4 < BigEndian(art.data(), 4)) return false;
        const std::size_t n = BigEndian(art.data(), 4);
        AddField(t, art.substr(4, n), *a);
        art.remove_prefix(4 + n);
      } else {
        const std::size_t nul = art.find('\0');
        if (nul == std::string_view::npos) return false;
        AddField(t, art.substr(0, nul), *a);
        art.remove_prefix(nul + 1);
      }
    }
    return true;
  }
  bool text = false;  // the current entry has its `m` field
  while (!art.empty()) {
    const char t = art[0];
    art.remove_prefix(1);
    // The fields t, m, t, m give two entries, and m, m also gives two. In t, m, x the last field
    // joins the first entry, because only t and m begin another.
    if ((t == 't' || t == 'm') && text) {
      a = &out.Next();
      text = false;
    }
    text = text || t == 'm';
    if (IsUpper(t)) {
      if (art.size() < 4 || art.size() - 4 < BigEndian(art.data(), 4)) return false;
      const std::size_t n = BigEndian(art.data(), 4);
      AddField(t, art.substr(4, n), *a);
      art.remove_prefix(4 + n);
    } else if (t >= 'a' && t <= 'z') {
      // The last field's NUL is sometimes left out.
      const std::size_t nul = std::min(art.find('\0'), art.size());
      AddField(t, art.substr(0, nul), *a);
      art.remove_prefix(std::min(nul + 1, art.size()));
    } else {
      // How long a field of any other type is cannot be told, so nothing after it could be read.
      return false;
    }
  }
  return true;
}

// What the .ifo of a dictionary says, and where its companions are.
struct Ifo {
  std::map<std::string, std::string> keys;
  std::string idxPath, dictPath, synPath;
  std::uint64_t wordCount = 0, idxFileSize = 0;
  int offsetBytes = 4;
  std::string types;  // sametypesequence
};

// Reads the .ifo and finds its companions, each checked to stay in its folder
// (and the .ifo too, unless the user `named` it).
Ifo ReadIfoOf(const std::string& ifoPath, bool named) {
  // For a path without a slash, rfind gives npos and adding 1 wraps to 0, which leaves the folder
  // empty.
  const std::string folder = ifoPath.substr(0, ifoPath.rfind('/') + 1);
  if (!named) RequireInFolder(ifoPath, folder);
  Ifo ifo;
  ifo.keys = ReadIfo(ifoPath);
  const auto& keys = ifo.keys;
  const std::string base = ifoPath.ends_with(".ifo") ? ifoPath.substr(0, ifoPath.size() - 4) : ifoPath;
  ifo.idxPath = Companion(ifoPath, {base + ".idx", base + ".idx.gz"});
  ifo.dictPath = Companion(ifoPath, {base + ".dict", base + ".dict.dz"});
  // The synonyms are optional, so this path is set without looking for the file; ReadSynonyms
  // tests whether it exists.
  ifo.synPath = base + ".syn";
  for (const std::string& companion : {ifo.idxPath, ifo.dictPath, ifo.synPath}) RequireInFolder(companion, folder);

  const auto version = keys.find("version");
  if (version == keys.end() || (version->second != "2.4.2" && version->second != "3.0.0"))
    throw InputError(ifoPath + ": unsupported version" +
                     (version == keys.end() ? std::string(" (none given)") : " " + version->second));
  ifo.wordCount = Number(keys, "wordcount", ifoPath, true);
  ifo.idxFileSize = Number(keys, "idxfilesize", ifoPath, true);
  if (keys.contains("idxoffsetbits")) {
    const std::uint64_t bits = Number(keys, "idxoffsetbits", ifoPath, true);
    // Offsets of 64 bits are accepted only with version 3.0.0. Without the key they stay at 4
    // bytes; 64 bits make 8.
    if ((bits != 32 && bits != 64) || (bits == 64 && version->second != "3.0.0"))
      throw InputError(ifoPath + ": unsupported idxoffsetbits=" + std::to_string(bits));
    ifo.offsetBytes = static_cast<int>(bits / 8);
  }
  if (const auto t = keys.find("sametypesequence"); t != keys.end()) ifo.types = Trim(t->second);
  return ifo;
}

// The entries of the .idx, as many as the .ifo says, in `idx`.
std::vector<IdxEntry> ReadIdx(const std::string& ifoPath, const Ifo& ifo, Bytes& idx, ImportBudget& budget) {
  // The buffer belongs to the caller because the returned entries point into it. It is moved there
  // before parsing, so that the views are taken from its final place.
  Decompressed idxRead = ReadMaybeCompressed(ifo.idxPath, ifo.idxFileSize, budget);
  idx = std::move(idxRead.bytes);
  if (idxRead.more)
    throw InputError(ifo.idxPath + ": more than the idxfilesize=" + std::to_string(ifo.idxFileSize) + " bytes " +
                     FileName(ifoPath) + " gives, once decompressed");
  if (idx.size() != ifo.idxFileSize)
    throw InputError(ifo.idxPath + ": truncated or of the wrong size: " + Grouped(idx.size()) + " bytes, but " +
                     FileName(ifoPath) + " says idxfilesize=" + std::to_string(ifo.idxFileSize));
  std::vector<IdxEntry> entries = ParseIdx(ifo.idxPath, idx.view(), ifo.offsetBytes, ifo.wordCount);
  if (entries.size() != ifo.wordCount)
    throw InputError(ifoPath + ": wordcount=" + std::to_string(ifo.wordCount) + ", but " + FileName(ifo.idxPath) +
                     " holds " + Grouped(entries.size()) + " entries");
  return entries;
}

// The bytes of the .dict the articles take (only those are decompressed),
// every article checked to lie within them.
Bytes ReadDict(const Ifo& ifo, const std::vector<IdxEntry>& entries, ImportBudget& budget) {
  std::uint64_t needed = 0;
  // A sum that would overflow becomes UINT64_MAX instead of wrapping to a small number, which
  // would ask for too little of the file.
  for (const IdxEntry& e : entries)
    needed = std::max(needed, e.offset > UINT64_MAX - e.size ? UINT64_MAX : e.offset + e.size);
  Bytes dict = ReadMaybeCompressed(ifo.dictPath, needed, budget).bytes;
  for (const IdxEntry& e : entries)
    if (e.offset > dict.size() || e.size > dict.size() - e.offset)
      throw InputError(ifo.idxPath + ": the article of \"" + std::string(e.word) + "\" (offset " +
                       std::to_string(e.offset) + ", size " + std::to_string(e.size) + ") is past the end of " +
                       FileName(ifo.dictPath) + " (" + std::to_string(dict.size()) + " bytes)");
  return dict;
}

// The entry is a position in the .idx, counted from 0.
struct Synonym {
  std::string_view word;
  std::uint32_t entry;
};

// The synonyms of the .syn, when there is one, in `syn`; as many as the .ifo
// says, each of an entry there is.
std::vector<Synonym> ReadSynonyms(const std::string& ifoPath, const Ifo& ifo, std::size_t entries, Bytes& syn,
                                  ImportBudget& budget) {
  std::vector<Synonym> synonyms;
  // Without a .syn there are no synonyms, whatever synwordcount says; with one, that key is
  // required.
  if (!Exists(ifo.synPath)) return synonyms;
  const std::uint64_t synCount = Number(ifo.keys, "synwordcount", ifoPath, true);
  syn = ReadMaybeCompressed(ifo.synPath, UINT64_MAX, budget).bytes;
  const std::string_view s = syn.view();
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t nul = s.find('\0', i);
    if (nul == std::string_view::npos || s.size() - nul - 1 < 4)
      throw InputError(ifo.synPath + ": truncated: entry " + Grouped(synonyms.size() + 1) + " is cut short");
    const auto target = static_cast<std::uint32_t>(BigEndian(s.data() + nul + 1, 4));
    // SpendLines, Check and AddAll use the target as an index without testing it again. With 5
    // entries, 0 to 4 are valid.
    if (target >= entries)
      throw InputError(ifo.synPath + ": synonym \"" + std::string(s.substr(i, nul - i)) + "\" points to entry " +
                       std::to_string(target) + ", past the " + Grouped(entries) + " entries");
    synonyms.push_back({s.substr(i, nul - i), target});
    i = nul + 5;
  }
  if (synonyms.size() != synCount)
    throw InputError(ifoPath + ": synwordcount=" + std::to_string(synCount) + ", but " + FileName(ifo.synPath) +
                     " holds " + Grouped(synonyms.size()) + " entries");
  return synonyms;
}

// Every article checked, and what the lines may take spent, before the first
// entry reaches the sink; then the entries of each article added, and of
// each synonym.
class ArticleReader {
 public:
  // Only references and a view are kept, so the arguments must outlive the reader.
  ArticleReader(const std::string& ifoPath, const Ifo& ifo, const std::vector<IdxEntry>& entries,
                const std::vector<Synonym>& synonyms, std::string_view dict)
      : ifoPath_(ifoPath), ifo_(ifo), entries_(entries), synonyms_(synonyms), dict_(dict) {}

  // What the lines may take at most, before any is made: an article shared
  // by many entries is counted for each, and may grow by half (a field of
  // one byte and its NUL become the byte and ", ").
  void SpendLines(ImportBudget& budget) const {
    std::uint64_t lineBytes = 0;
    // The 8 is a fixed allowance for each line. "cat" with an article of 100 bytes counts as 3 +
    // 100 + 50 + 8 = 161.
    auto line = [](std::string_view word, std::uint64_t article) { return word.size() + article + article / 2 + 8; };
    for (const IdxEntry& e : entries_) lineBytes += line(e.word, e.size);
    for (const Synonym& s : synonyms_) lineBytes += line(s.word, entries_[s.entry].size);
    budget.Spend(lineBytes, ifoPath_);
  }

  // Every article is checked; the further entries of articles that hold
  // several are spent too.
  void Check(ImportBudget& budget, Progress& progress) {
    std::uint64_t further = 0;
    // The number of entries in each article is remembered so that synonyms can be counted without
    // parsing their articles again.
    std::vector<std::uint32_t> pieces(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const IdxEntry& e = entries_[i];
      if (!Parse(e)) throw InputError(ifo_.dictPath + ": the article of \"" + std::string(e.word) + "\" is malformed");
      pieces[i] = static_cast<std::uint32_t>(a_.count);
      // SpendLines has already counted the first entry and the whole article's text, so each
      // further entry costs only its word and the 8. Three entries of "cat" add 2 * 11 = 22.
      further += (a_.count - 1) * (e.word.size() + 8);
      // The total is twice the entries because AddAll goes over them again: this pass reports the
      // first half and AddAll the second.
      if (i % 65536 == 0) progress.Update(i, entries_.size() * 2);
    }
    for (const Synonym& s : synonyms_) further += (pieces[s.entry] - 1) * (s.word.size() + 8);
    budget.Spend(further, ifoPath_);
  }

  // Must follow Check: the result of Parse is ignored here because the same bytes have already
  // passed. Parsing again means that the text of only one article is held at a time.
  void AddAll(EntrySink& sink, Progress& progress) {
    sink.Reserve(entries_.size() + synonyms_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const IdxEntry& e = entries_[i];
      Parse(e);
      Add(sink, e.word);
      if (i % 65536 == 0) progress.Update(entries_.size() + i, entries_.size() * 2);
    }
    for (const Synonym& s : synonyms_) {
      Parse(entries_[s.entry]);
      Add(sink, s.word);
    }
  }

 private:
  bool Parse(const IdxEntry& e) { return ParseArticle(dict_.substr(e.offset, e.size), ifo_.types, a_); }
  void Add(EntrySink& sink, std::string_view word) const {
    // Only the first count elements belong to the current article; those after them may still hold
    // text of an earlier one.
    for (std::size_t k = 0; k < a_.count; ++k) sink.Add(word, a_.entries[k].pronunciation, a_.entries[k].description);
  }

  const std::string& ifoPath_;
  const Ifo& ifo_;
  const std::vector<IdxEntry>& entries_;
  const std::vector<Synonym>& synonyms_;
  std::string_view dict_;
  Articles a_;
};

}  // namespace

std::size_t ReadStarDict(const std::string& ifoPath, bool named, EntrySink& sink, Progress& progress,
                         ImportBudget& budget) {
  const Ifo ifo = ReadIfoOf(ifoPath, named);
  progress.SetLabel("reading " + FileName(ifoPath));
  // Declared before the vectors whose words point into them, so that they are destroyed after
  // them.
  Bytes idx, syn;
  const std::vector<IdxEntry> entries = ReadIdx(ifoPath, ifo, idx, budget);
  const Bytes dict = ReadDict(ifo, entries, budget);
  const std::vector<Synonym> synonyms = ReadSynonyms(ifoPath, ifo, entries.size(), syn, budget);
  ArticleReader articles(ifoPath, ifo, entries, synonyms, dict.view());
  articles.SpendLines(budget);
  articles.Check(budget, progress);
  articles.AddAll(sink, progress);
  // Equals the number the .ifo declares, since ReadIdx and ReadSynonyms throw when their counts
  // differ from it. An article with several entries still counts once, so the sink may have
  // received more.
  return entries.size() + synonyms.size();
}

}  // namespace quillmere::cli::formats
