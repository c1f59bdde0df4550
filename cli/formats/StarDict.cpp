#include "cli/formats/StarDict.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>
#include <zlib.h>

#include "cli/Files.h"
#include "cli/Progress.h"
#include "cli/Text.h"
#include "cli/formats/Entries.h"
#include "cli/formats/Markup.h"
#include "core/Memory.h"
#include "core/WordList.h"

namespace quillmere::cli {

namespace {

std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first of `candidates` that exists, or an InputError naming the first.
std::string Companion(const std::string& ifo, std::initializer_list<std::string> candidates) {
  for (const auto& c : candidates)
    if (Exists(c)) return c;
  std::string names;
  for (const auto& c : candidates) names += (names.empty() ? "" : " or ") + FileName(c);
  throw InputError(ifo + ": missing companion file " + names);
}

std::map<std::string, std::string> ReadIfo(const std::string& path) {
  const Bytes bytes = ReadWholeFile(path);
  std::string_view text = bytes.view();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::string, std::string> keys;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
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
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

struct IdxEntry {
  std::string_view word;
  std::uint64_t offset, size;
};

std::vector<IdxEntry> ParseIdx(const std::string& path, std::string_view idx, int offsetBytes, std::size_t expected) {
  std::vector<IdxEntry> entries;
  entries.reserve(std::min<std::size_t>(expected, idx.size() / (offsetBytes + 5)));
  std::size_t i = 0;
  while (i < idx.size()) {
    const void* nul = std::memchr(idx.data() + i, '\0', idx.size() - i);
    const std::size_t end = nul ? static_cast<const char*>(nul) - idx.data() : idx.size();
    if (!nul || idx.size() - end - 1 < static_cast<std::size_t>(offsetBytes) + 4)
      throw InputError(path + ": truncated: entry " + Grouped(entries.size() + 1) + " is cut short");
    const char* p = idx.data() + end + 1;
    entries.push_back({idx.substr(i, end - i), BigEndian(p, offsetBytes), BigEndian(p + offsetBytes, 4)});
    i = end + 1 + offsetBytes + 4;
  }
  return entries;
}

struct Article {
  std::string pronunciation, description;
};

// Adds the text of a field of type `type` to the article.
void AddField(char type, std::string_view field, Article& a) {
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
    default:
      break;
  }
}

bool IsUpper(char t) noexcept { return t >= 'A' && t <= 'Z'; }

// The entries of an article, `count` of `entries` (kept for their storage).
struct Articles {
  std::vector<Article> entries;
  std::size_t count = 0;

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
  Article* a = &out.Next();
  if (!types.empty()) {
    for (std::size_t k = 0; k < types.size(); ++k) {
      const char t = types[k];
      if (k + 1 == types.size()) {
        AddField(t, art, *a);
      } else if (IsUpper(t)) {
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
      return false;
    }
  }
  return true;
}

char* PutBigEndian(char* out, std::uint64_t v, int bytes) noexcept {
  for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

namespace {

// Eight bytes from p (fewer when `n` < 8, zero-padded), 'A'-'Z' folded to
// lower case, as a big-endian number: comparing two of them compares the
// bytes in order.
std::uint64_t FoldedChunk(const char* p, std::size_t n) noexcept {
  std::uint64_t x = 0;
  if (n >= 8) {
    std::memcpy(&x, p, 8);
  } else {
    std::memcpy(&x, p, n);
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const std::uint64_t low = x & ~kHigh;
  const std::uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = atLeastA & ~pastZ & ~x & kHigh;
  return __builtin_bswap64(x | (upper >> 2));
}

// g_ascii_strcasecmp from byte `from` on, as -1, 0 or 1.
int FoldedCompare(std::string_view a, std::string_view b, std::size_t from) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = from; i < n; i += 8) {
    const std::uint64_t x = FoldedChunk(a.data() + i, n - i), y = FoldedChunk(b.data() + i, n - i);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool StarDictLess(std::string_view a, std::string_view b) noexcept {
  if (const int c = FoldedCompare(a, b, 0)) return c < 0;
  return a < b;
}

std::size_t ReadStarDict(const std::string& ifoPath, bool named, EntrySink& sink, Progress& progress,
                         ImportBudget& budget) {
  const std::string folder = ifoPath.substr(0, ifoPath.rfind('/') + 1);
  if (!named) RequireInFolder(ifoPath, folder);
  const auto keys = ReadIfo(ifoPath);
  const std::string base = ifoPath.ends_with(".ifo") ? ifoPath.substr(0, ifoPath.size() - 4) : ifoPath;
  const std::string idxPath = Companion(ifoPath, {base + ".idx", base + ".idx.gz"});
  const std::string dictPath = Companion(ifoPath, {base + ".dict", base + ".dict.dz"});
  const std::string synPath = base + ".syn";
  for (const std::string& companion : {idxPath, dictPath, synPath}) RequireInFolder(companion, folder);

  const auto version = keys.find("version");
  if (version == keys.end() || (version->second != "2.4.2" && version->second != "3.0.0"))
    throw InputError(ifoPath + ": unsupported version" +
                     (version == keys.end() ? std::string(" (none given)") : " " + version->second));
  const std::uint64_t wordCount = Number(keys, "wordcount", ifoPath, true);
  const std::uint64_t idxFileSize = Number(keys, "idxfilesize", ifoPath, true);
  int offsetBytes = 4;
  if (keys.contains("idxoffsetbits")) {
    const std::uint64_t bits = Number(keys, "idxoffsetbits", ifoPath, true);
    if ((bits != 32 && bits != 64) || (bits == 64 && version->second != "3.0.0"))
      throw InputError(ifoPath + ": unsupported idxoffsetbits=" + std::to_string(bits));
    offsetBytes = static_cast<int>(bits / 8);
  }
  std::string types;
  if (const auto t = keys.find("sametypesequence"); t != keys.end()) types = Trim(t->second);

  progress.SetLabel("reading " + FileName(ifoPath));
  const Decompressed idxRead = ReadMaybeCompressed(idxPath, idxFileSize, budget);
  const Bytes& idx = idxRead.bytes;
  if (idxRead.more)
    throw InputError(idxPath + ": more than the idxfilesize=" + std::to_string(idxFileSize) + " bytes " +
                     FileName(ifoPath) + " gives, once decompressed");
  if (idx.size() != idxFileSize)
    throw InputError(idxPath + ": truncated or of the wrong size: " + Grouped(idx.size()) + " bytes, but " +
                     FileName(ifoPath) + " says idxfilesize=" + std::to_string(idxFileSize));
  const std::vector<IdxEntry> entries = ParseIdx(idxPath, idx.view(), offsetBytes, wordCount);
  if (entries.size() != wordCount)
    throw InputError(ifoPath + ": wordcount=" + std::to_string(wordCount) + ", but " + FileName(idxPath) + " holds " +
                     Grouped(entries.size()) + " entries");
  // Only the bytes the articles take are decompressed.
  std::uint64_t needed = 0;
  for (const IdxEntry& e : entries)
    needed = std::max(needed, e.offset > UINT64_MAX - e.size ? UINT64_MAX : e.offset + e.size);
  const Bytes dict = ReadMaybeCompressed(dictPath, needed, budget).bytes;
  for (const IdxEntry& e : entries)
    if (e.offset > dict.size() || e.size > dict.size() - e.offset)
      throw InputError(idxPath + ": the article of \"" + std::string(e.word) + "\" (offset " +
                       std::to_string(e.offset) + ", size " + std::to_string(e.size) + ") is past the end of " +
                       FileName(dictPath) + " (" + std::to_string(dict.size()) + " bytes)");

  struct Synonym {
    std::string_view word;
    std::uint32_t entry;
  };
  std::vector<Synonym> synonyms;
  Bytes syn;
  std::uint64_t synCount = 0;
  if (Exists(synPath)) {
    synCount = Number(keys, "synwordcount", ifoPath, true);
    syn = ReadMaybeCompressed(synPath, UINT64_MAX, budget).bytes;
    const std::string_view s = syn.view();
    std::size_t i = 0;
    while (i < s.size()) {
      const std::size_t nul = s.find('\0', i);
      if (nul == std::string_view::npos || s.size() - nul - 1 < 4)
        throw InputError(synPath + ": truncated: entry " + Grouped(synonyms.size() + 1) + " is cut short");
      const auto target = static_cast<std::uint32_t>(BigEndian(s.data() + nul + 1, 4));
      if (target >= entries.size())
        throw InputError(synPath + ": synonym \"" + std::string(s.substr(i, nul - i)) + "\" points to entry " +
                         std::to_string(target) + ", past the " + Grouped(entries.size()) + " entries");
      synonyms.push_back({s.substr(i, nul - i), target});
      i = nul + 5;
    }
    if (synonyms.size() != synCount)
      throw InputError(ifoPath + ": synwordcount=" + std::to_string(synCount) + ", but " + FileName(synPath) +
                       " holds " + Grouped(synonyms.size()) + " entries");
  }

  // What the lines may take at most, before any is made: an article shared
  // by many entries is counted for each, and may grow by half (a field of
  // one byte and its NUL become the byte and ", ").
  std::uint64_t lineBytes = 0;
  auto line = [](std::string_view word, std::uint64_t article) { return word.size() + article + article / 2 + 8; };
  for (const IdxEntry& e : entries) lineBytes += line(e.word, e.size);
  for (const Synonym& s : synonyms) lineBytes += line(s.word, entries[s.entry].size);
  budget.Spend(lineBytes, ifoPath);

  // Every article is checked before the first entry reaches the sink; the
  // further entries of articles that hold several are spent too.
  Articles a;
  std::uint64_t further = 0;
  std::vector<std::uint32_t> pieces(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IdxEntry& e = entries[i];
    if (!ParseArticle(dict.view().substr(e.offset, e.size), types, a))
      throw InputError(dictPath + ": the article of \"" + std::string(e.word) + "\" is malformed");
    pieces[i] = static_cast<std::uint32_t>(a.count);
    further += (a.count - 1) * (e.word.size() + 8);
    if (i % 65536 == 0) progress.Update(i, entries.size() * 2);
  }
  for (const Synonym& s : synonyms) further += (pieces[s.entry] - 1) * (s.word.size() + 8);
  budget.Spend(further, ifoPath);
  sink.Reserve(entries.size() + synonyms.size());
  auto add = [&](std::string_view word) {
    for (std::size_t k = 0; k < a.count; ++k) sink.Add(word, a.entries[k].pronunciation, a.entries[k].description);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IdxEntry& e = entries[i];
    ParseArticle(dict.view().substr(e.offset, e.size), types, a);
    add(e.word);
    if (i % 65536 == 0) progress.Update(entries.size() + i, entries.size() * 2);
  }
  for (const Synonym& s : synonyms) {
    const IdxEntry& e = entries[s.entry];
    ParseArticle(dict.view().substr(e.offset, e.size), types, a);
    add(s.word);
  }
  return entries.size() + synonyms.size();
}

bool FitsStarDict(const EntryFields& p) noexcept {
  return p.headword.size() < 256 && p.headword.find('\0') == std::string_view::npos &&
         p.pronunciation.find('\0') == std::string_view::npos &&
         p.pronunciation.size() + 1 + p.description.size() <= UINT32_MAX;
}

namespace {

// Writes a .dict.dz as dictzip does: a gzip member whose header's extra field
// (subfield "RA") gives the compressed size of every chunk of kChunk bytes,
// each compressed on its own (a full flush after each) so that a reader
// inflates only the chunks an article lies in; the stream's end block comes
// after the last chunk (sdcv reads a last chunk holding it wrongly). The number of chunks follows
// from the size, known in advance; their sizes are written at the end.
class DictzipWriter {
 public:
  static constexpr std::size_t kChunk = 58315;  // dictzip's own
  static constexpr std::size_t kMaxChunks = (65535 - 10) / 2;

  static bool Fits(std::uint64_t size) noexcept { return (size + kChunk - 1) / kChunk <= kMaxChunks; }

  // `name`: the uncompressed file's, which the header holds as dictzip's does.
  DictzipWriter(FileReplacer& out, std::uint64_t size, std::string name)
      : out_(out), sizes_((size + kChunk - 1) / kChunk), name_(std::move(name)) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    if (deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
    out_.Write(Header());
    chunk_.reserve(kChunk);
    packed_.resize(deflateBound(&stream_, kChunk) + 64);
  }
  ~DictzipWriter() { deflateEnd(&stream_); }
  DictzipWriter(const DictzipWriter&) = delete;
  DictzipWriter& operator=(const DictzipWriter&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kChunk - chunk_.size());
      chunk_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (chunk_.size() == kChunk) Pack(false);
    }
  }

  // Writes the last chunk, the trailer and the table of chunk sizes.
  void Finish() {
    Pack(false);
    Pack(true);
    char trailer[8];
    PutLittle(trailer, crc_, 4);
    PutLittle(trailer + 4, total_ & 0xFFFFFFFF, 4);
    out_.Write(std::string_view(trailer, 8));
    out_.WriteAt(0, Header());
  }

 private:
  static void PutLittle(char* p, std::uint64_t v, int bytes) noexcept {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  std::string Header() const {
    const std::size_t field = 6 + 2 * sizes_.size();
    std::string h(10 + 2 + 4 + field, '\0');
    const char fixed[10] = {'\x1f', '\x8b', 8, 4 | 8 /* FEXTRA, FNAME */, 0, 0, 0, 0, 2 /* best */, 3 /* Unix */};
    std::memcpy(h.data(), fixed, 10);
    PutLittle(&h[10], 4 + field, 2);
    h[12] = 'R';
    h[13] = 'A';
    PutLittle(&h[14], field, 2);
    PutLittle(&h[16], 1, 2);  // version
    PutLittle(&h[18], kChunk, 2);
    PutLittle(&h[20], sizes_.size(), 2);
    for (std::size_t i = 0; i < sizes_.size(); ++i) PutLittle(&h[22 + 2 * i], sizes_[i], 2);
    h.append(name_).push_back('\0');
    return h;
  }

  // Compresses the chunk held (each chunk ends with a full flush, so that
  // it inflates alone), or with `last` the end of the stream, which follows
  // the last chunk outside the table, as dictzip writes it.
  void Pack(bool last) {
    if (chunk_.empty() && !last) return;
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(chunk_.data()), static_cast<uInt>(chunk_.size()));
    total_ += chunk_.size();
    stream_.next_in = reinterpret_cast<Bytef*>(chunk_.data());
    stream_.avail_in = static_cast<uInt>(chunk_.size());
    stream_.next_out = reinterpret_cast<Bytef*>(packed_.data());
    stream_.avail_out = static_cast<uInt>(packed_.size());
    const int result = deflate(&stream_, last ? Z_FINISH : Z_FULL_FLUSH);
    if ((last && result != Z_STREAM_END) || (!last && result != Z_OK) || stream_.avail_in != 0)
      throw std::runtime_error("compression failed");
    const std::size_t n = packed_.size() - stream_.avail_out;
    if (!last && next_ < sizes_.size()) sizes_[next_++] = static_cast<std::uint16_t>(n);
    out_.Write(std::string_view(packed_.data(), n));
    chunk_.clear();
  }

  FileReplacer& out_;
  std::vector<std::uint16_t> sizes_;
  std::size_t next_ = 0;
  std::string name_;
  z_stream stream_{};
  std::string chunk_, packed_;
  uLong crc_ = crc32(0, Z_NULL, 0);
  std::uint64_t total_ = 0;
};

// Today as StarDict writes dates: 2024.05.31.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y.%m.%d", &local);
  return date;
}

// A value for one line of the .ifo: line breaks as <br>, as StarDict reads them.
std::string IfoValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "<br>";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ExportCounts WriteStarDict(const std::string& dir, const std::string& baseName, const StarDictInfo& info,
                           const EntryList& lines, mode_t mode) {
  ExportCounts counts;
  LargeVector<EntryFields> parts;
  parts.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const EntryFields p = FieldsOf(lines[i]);
    if (p.headword.empty()) {
      ++counts.noHeadword;
    } else if (!FitsStarDict(p)) {
      ++counts.unfit;
    } else {
      parts.push_back(p);
    }
  }
  // Sorted by the first 24 folded bytes held in the keys; the words are read
  // only on a tie.
  constexpr std::size_t kHeld = 24;
  struct Key {
    std::uint64_t head[3];
    const char* word;
    std::uint32_t size, index;
  };
  LargeVector<Key> keys(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view w = parts[i].headword;
    Key& k = keys[i];
    for (std::size_t c = 0; c < 3; ++c)
      k.head[c] = 8 * c < w.size() ? FoldedChunk(w.data() + 8 * c, w.size() - 8 * c) : 0;
    k.word = w.data();
    k.size = static_cast<std::uint32_t>(w.size());
    k.index = static_cast<std::uint32_t>(i);
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    for (std::size_t c = 0; c < 3; ++c)
      if (a.head[c] != b.head[c]) return a.head[c] < b.head[c];
    const std::string_view x(a.word, a.size), y(b.word, b.size);
    if (a.size > kHeld || b.size > kHeld) {
      if (const int f = FoldedCompare(x, y, kHeld)) return f < 0;
    } else if (a.size != b.size) {
      return a.size < b.size;
    }
    if (const int r = x.compare(y)) return r < 0;
    return a.index < b.index;
  });

  // Runs of one headword become one article; the fields every article has
  // decide sametypesequence.
  auto sameWord = [&](std::size_t i) { return i > 0 && parts[keys[i].index].headword == parts[keys[i - 1].index].headword; };
  std::size_t articles = 0, idxTextSize = 0;
  bool allAlone = true, allBoth = true, noneSpoken = true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const EntryFields& p = parts[keys[i].index];
    if (sameWord(i)) {
      allAlone = false;
      ++counts.merged;
      if (!sameWord(i - 1)) {
        ++counts.merged;
        ++counts.mergedInto;
      }
    } else {
      ++articles;
      idxTextSize += p.headword.size() + 1;
    }
    allBoth = allBoth && !p.pronunciation.empty() && !p.description.empty();
    noneSpoken = noneSpoken && p.pronunciation.empty();
  }
  const std::string types = !allAlone ? "" : allBoth ? "tm" : noneSpoken ? "m" : "";
  // Each entry's fields in an article without sametypesequence: its
  // pronunciation as `t` when it has one, then always its `m`, so that
  // where one entry ends is never in doubt.
  auto articleSize = [&](const EntryFields& p) -> std::uint64_t {
    if (types == "tm") return p.pronunciation.size() + 1 + p.description.size();
    if (types == "m") return p.description.size();
    return (p.pronunciation.empty() ? 0 : p.pronunciation.size() + 2) + p.description.size() + 2;
  };
  std::uint64_t dictSize = 0, largest = 0, article = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    article = sameWord(i) ? article + articleSize(parts[keys[i].index]) : articleSize(parts[keys[i].index]);
    largest = std::max(largest, article);
    dictSize += articleSize(parts[keys[i].index]);
  }
  if (largest > UINT32_MAX) throw InputError(dir + ": an article of over 4 GiB (entries of one headword)");
  const bool wide = dictSize > UINT32_MAX;
  const int offsetBytes = wide ? 8 : 4;
  const std::size_t idxSize = idxTextSize + articles * (offsetBytes + 4);
  const std::string base = dir + "/" + baseName;
  const bool compressed = DictzipWriter::Fits(dictSize);
  FileReplacer dict(base + (compressed ? ".dict.dz" : ".dict"), mode), idx(base + ".idx", mode);
  std::optional<DictzipWriter> zipped;
  if (compressed) zipped.emplace(dict, dictSize, baseName + ".dict");
  auto write = [&](std::string_view bytes) {
    if (zipped) {
      zipped->Write(bytes);
    } else {
      dict.Write(bytes);
    }
  };
  constexpr std::string_view kNul("\0", 1);
  std::uint64_t offset = 0, size = 0;
  char numbers[16];
  auto putIdx = [&](std::string_view word) {
    idx.Write(word);
    idx.Write(kNul);
    char* end = PutBigEndian(PutBigEndian(numbers, offset, offsetBytes), size, 4);
    idx.Write(std::string_view(numbers, static_cast<std::size_t>(end - numbers)));
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const EntryFields& p = parts[keys[i].index];
    if (i > 0 && !sameWord(i)) {
      putIdx(parts[keys[i - 1].index].headword);
      offset += size;
      size = 0;
    }
    if (types == "tm") {
      write(p.pronunciation);
      write(kNul);
    } else if (types.empty() && !p.pronunciation.empty()) {
      write("t");
      write(p.pronunciation);
      write(kNul);
    }
    if (types.empty()) write("m");
    write(p.description);
    if (types.empty()) write(kNul);
    size += articleSize(p);
  }
  if (!keys.empty()) putIdx(parts[keys.back().index].headword);
  if (zipped) zipped->Finish();

  std::string ifo = std::string(kIfoMagic) + "\nversion=" + (wide ? "3.0.0" : "2.4.2") +
                    "\nbookname=" + IfoValue(info.bookName) + "\nwordcount=" + std::to_string(articles) +
                    "\nidxfilesize=" + std::to_string(idxSize) + (wide ? "\nidxoffsetbits=64" : "") +
                    (types.empty() ? "" : "\nsametypesequence=" + types) + "\ndate=" + Today() +
                    (info.description.empty() ? "" : "\ndescription=" + IfoValue(info.description)) + "\n";
  dict.Commit();
  idx.Commit();
  ReplaceFile(base + ".ifo", ifo, mode);
  // Files of an earlier export that readers would take instead.
  for (const char* stale : {compressed ? ".dict" : ".dict.dz", ".idx.gz", ".syn"}) std::remove((base + stale).c_str());
  counts.written = parts.size();
  return counts;
}

}  // namespace quillmere::cli
