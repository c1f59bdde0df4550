#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <thread>

#include "core/WordList.h"
#include "find/IndexData.h"
#include "find/Latin.h"
#include "find/Meaning.h"
#include "find/Script.h"
#include "find/SuggestionIndex.h"

namespace quillmere::find {

namespace {

// Appends equal-length-bucketed strings (already sorted by length, then
// bytes) and their bucket tables.
template <typename Get>
void WriteBuckets(std::size_t count, Get get, std::string& text, std::vector<std::uint32_t>& lenStart,
                  std::vector<std::uint32_t>& textStart) {
  lenStart.assign(kBuckets, 0);
  textStart.assign(kBuckets, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view s = get(i);
    ++lenStart[s.size() + 1];
    text.append(s);
  }
  for (std::size_t l = 1; l < kBuckets; ++l) {
    lenStart[l] += lenStart[l - 1];
    textStart[l] = textStart[l - 1] + (lenStart[l] - lenStart[l - 1]) * static_cast<std::uint32_t>(l - 1);
  }
}

// Thrown out of a build whose stop was requested.
struct Stopped {};

bool ShorterOrLess(std::string_view a, std::string_view b) noexcept {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// What ShorterOrLess compares first, in one integer: the length, then the
// first seven bytes.
struct SortKey {
  std::uint64_t head;
  std::uint32_t id;
};
SortKey SortKeyOf(std::string_view s, std::uint32_t id) noexcept {
  std::uint64_t head = std::uint64_t{static_cast<unsigned char>(s.size())} << 56;
  for (std::size_t i = 0; i < 7 && i < s.size(); ++i)
    head |= std::uint64_t{static_cast<unsigned char>(s[i])} << (48 - 8 * i);
  return {head, id};
}

// Calls f(Hash32 of the word) for each word ForEachEnglishWord finds, without
// making the words.
template <typename F>
void ForEachEnglishWordHash(std::string_view text, F&& f) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
    if (!letter && IsAscii(c) && static_cast<unsigned char>(c - '0') >= 10) {
      ++i;
      continue;
    }
    Fnv1a32 h;
    bool english = true;
    for (; i < n; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (static_cast<unsigned char>((b | 0x20) - 'a') < 26) {
        h.Add(b | 0x20);
      } else if (!IsAscii(b) || static_cast<unsigned char>(b - '0') < 10) {
        english = false;
      } else {
        break;
      }
    }
    if (english) f(h.Value());
  }
}

// Strings kept one after the other in one buffer.
struct Strings {
  std::string bytes;
  std::uint32_t Add(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.append(s);
    return at;
  }
  std::string_view At(std::uint32_t at, std::uint32_t length) const noexcept { return {bytes.data() + at, length}; }
};

// The distinct canonical headwords in the order first met, found again by
// their hash in an open-addressing table.
class KeyTable {
 public:
  KeyTable() : slots_(1 << 16, kFree) {}
  std::uint32_t Intern(std::string_view key) {
    if (2 * (count() + 1) > slots_.size()) Grow();
    std::size_t at = Hash(key) & (slots_.size() - 1);
    for (; slots_[at] != kFree; at = (at + 1) & (slots_.size() - 1))
      if (Key(slots_[at]) == key) return slots_[at];
    const auto id = static_cast<std::uint32_t>(count());
    slots_[at] = id;
    start_.push_back(text_.Add(key));
    length_.push_back(static_cast<std::uint8_t>(key.size()));
    return id;
  }
  std::size_t count() const noexcept { return start_.size(); }
  std::string_view Key(std::uint32_t id) const noexcept { return text_.At(start_[id], length_[id]); }
  void FreeTable() { std::vector<std::uint32_t>().swap(slots_); }

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  static std::uint64_t Hash(std::string_view s) noexcept {
    const std::uint64_t h = Fnv1a64Of(s);
    return h ^ (h >> 29);
  }
  void Grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, kFree);
    for (std::uint32_t id = 0; id < count(); ++id) {
      std::size_t at = Hash(Key(id)) & (bigger.size() - 1);
      while (bigger[at] != kFree) at = (at + 1) & (bigger.size() - 1);
      bigger[at] = id;
    }
    slots_.swap(bigger);
  }
  std::vector<std::uint32_t> slots_;
  Strings text_;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint8_t> length_;
};

constexpr std::uint32_t kNoKey = UINT32_MAX;
// Files of at least this many lines are read in two halves at once.
constexpr std::size_t kHalvesFrom = 100000;

// What one pass over lines in their order gathers: each line's key (its
// canonical headword, numbered as first met), the loose keys of its
// pronunciation (up to four different ones a key, in line order), its
// one-word glosses and the English words of its description.
struct Pass {
  struct Pron {
    std::uint32_t previous;  // the key's pronunciation before it, + 1; 0 for none
    std::uint32_t start;
    std::uint8_t length;
  };
  // English words of the descriptions: in how many lines, and the first; an
  // open-addressing table by hash (a node-based map spends most of the build
  // on cache misses). Lines come in order, so a word's first line is the one
  // it was met in; the words of one line are counted once.
  struct Seen {
    std::uint32_t hash, lines;  // lines == 0: free
  };

  KeyTable table;
  std::vector<std::uint32_t> lineKey;  // of every line of the file
  Strings loose;
  std::vector<Pron> prons;
  std::vector<std::uint32_t> lastPron;  // per key, + 1
  std::vector<std::uint8_t> pronCount;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gloss;
  std::vector<Seen> seen = std::vector<Seen>(1 << 16);
  std::vector<std::uint32_t> firstLine = std::vector<std::uint32_t>(1 << 16);
  std::size_t used = 0;

  explicit Pass(std::size_t lines) : lineKey(lines, kNoKey) {}

  // FNV's low bits alone cluster: the slot comes from the high bits of a
  // multiple.
  static std::size_t Slot(std::uint32_t hash, std::size_t size) noexcept {
    return static_cast<std::size_t>((std::uint64_t{hash} * 0x9E3779B97F4A7C15ULL) >> 32) & (size - 1);
  }

  // The entry of `hash` in `seen`, made (with `first`) when it is new.
  std::size_t Word(std::uint32_t hash, std::uint32_t first) {
    if (2 * (used + 1) > seen.size()) {
      std::vector<Seen> bigger(seen.size() * 2);
      std::vector<std::uint32_t> biggerFirst(bigger.size());
      for (std::size_t from = 0; from < seen.size(); ++from) {
        if (seen[from].lines == 0) continue;
        std::size_t at = Slot(seen[from].hash, bigger.size());
        while (bigger[at].lines) at = (at + 1) & (bigger.size() - 1);
        bigger[at] = seen[from];
        biggerFirst[at] = firstLine[from];
      }
      seen.swap(bigger);
      firstLine.swap(biggerFirst);
    }
    std::size_t at = Slot(hash, seen.size());
    while (seen[at].lines && seen[at].hash != hash) at = (at + 1) & (seen.size() - 1);
    if (seen[at].lines == 0) {
      seen[at].hash = hash;
      firstLine[at] = first;
      ++used;
    }
    return at;
  }

  // Adds a loose pronunciation key of `key`, unless it has four or this one.
  void AddPron(std::uint32_t key, std::string_view l) {
    if (pronCount[key] >= 4 || l.empty() || l.size() > kMaxKey) return;
    for (std::uint32_t p = lastPron[key]; p; p = prons[p - 1].previous)
      if (loose.At(prons[p - 1].start, prons[p - 1].length) == l) return;
    prons.push_back({lastPron[key], loose.Add(l), static_cast<std::uint8_t>(l.size())});
    lastPron[key] = static_cast<std::uint32_t>(prons.size());
    ++pronCount[key];
  }

  std::uint32_t Intern(std::string_view c) {
    const std::uint32_t key = table.Intern(c);
    if (key == lastPron.size()) {
      lastPron.push_back(0);
      pronCount.push_back(0);
    }
    return key;
  }

  // Reads lines [from, to) of `source`, their keys into `keys`.
  void Read(const LineSource& source, std::size_t from, std::size_t to, std::uint32_t* keys,
            const std::stop_token& stop, const std::function<void(std::uint64_t, std::uint64_t)>& done) {
    std::vector<std::uint32_t> lineWords;
    if (from >= to) return;
    std::uint64_t released = source.starts[from];
    for (std::size_t i = from; i < to; ++i) {
      if ((i - from) % 4096 == 0) {
        if (stop.stop_requested()) return;
        if (done && (i - from) % 65536 == 0 && i > from) {
          done(released, source.starts[i]);
          released = source.starts[i];
        }
      }
      const std::string_view text = source.Line(i);
      const std::string_view hw = HeadwordOf(text);
      if (hw.empty()) continue;
      const std::string c = Canonical(hw);
      if (c.empty() || c.size() > kMaxKey) continue;
      const std::uint32_t key = Intern(c);
      keys[i] = key;
      const auto line = static_cast<std::uint32_t>(i);
      const EntryFields parts = FieldsOf(text);
      if (!parts.pronunciation.empty() && pronCount[key] < 4)
        AddPron(key, LooseSoundKey(LatinSoundKey(parts.pronunciation)));
      ForEachOneWordGloss(parts.description, [&](std::string_view w, bool) { gloss.push_back({Hash32(w), line}); });
      lineWords.clear();
      ForEachEnglishWordHash(parts.description, [&](std::uint32_t h) {
        if (std::find(lineWords.begin(), lineWords.end(), h) != lineWords.end()) return;
        lineWords.push_back(h);
        ++seen[Word(h, line)].lines;
      });
    }
  }

  // Takes in what `later` gathered from lines [from, to), which follow
  // this pass's, as if this pass had read them too.
  void Merge(const Pass& later, std::size_t from, std::size_t to) {
    std::vector<std::uint32_t> key(later.table.count());
    for (std::uint32_t k = 0; k < key.size(); ++k) {
      key[k] = Intern(later.table.Key(k));
      std::uint32_t chain[4];
      std::size_t n = 0;
      for (std::uint32_t p = later.lastPron[k]; p; p = later.prons[p - 1].previous) chain[n++] = p - 1;
      while (n > 0) {
        const Pron& p = later.prons[chain[--n]];
        AddPron(key[k], later.loose.At(p.start, p.length));
      }
    }
    for (std::size_t i = from; i < to; ++i)
      if (lineKey[i] != kNoKey) lineKey[i] = key[lineKey[i]];
    gloss.insert(gloss.end(), later.gloss.begin(), later.gloss.end());
    for (std::size_t at = 0; at < later.seen.size(); ++at)
      if (later.seen[at].lines) seen[Word(later.seen[at].hash, later.firstLine[at])].lines += later.seen[at].lines;
  }
};

}  // namespace

SuggestionIndex SuggestionIndex::Build(LineSource source, std::shared_ptr<const void> keepAlive, std::stop_token stop,
                                       const std::function<void(std::uint64_t, std::uint64_t)>& done) {
  try {
    return BuildStoppable(source, std::move(keepAlive), stop, done);
  } catch (const Stopped&) {
    return {};
  }
}

namespace {

using Done = std::function<void(std::uint64_t, std::uint64_t)>;

// Throws Stopped when the stop is requested; looked at every few thousand
// lines or comparisons and between the steps.
class StopCheck {
 public:
  explicit StopCheck(const std::stop_token& stop) : stop_(stop) {}
  void Now() const {
    if (stop_.stop_requested()) throw Stopped{};
  }
  void Every(std::size_t i) const {
    if (i % 4096 == 0) Now();
  }
  void Count() { Every(++count_); }

 private:
  const std::stop_token& stop_;
  std::size_t count_ = 0;
};

// One pass over the lines in their order, in two halves on two threads for a
// large file, the second half then merged into the first.
void ReadLines(const LineSource& source, Pass& pass, const std::stop_token& stop, const Done& done) {
  if (source.count < kHalvesFrom) {
    pass.Read(source, 0, source.count, pass.lineKey.data(), stop, done);
    return;
  }
  const std::size_t mid = source.count / 2;
  Pass later(0);
  std::exception_ptr failed;
  std::thread other([&] {
    try {
      later.Read(source, mid, source.count, pass.lineKey.data(), stop, done);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  try {
    pass.Read(source, 0, mid, pass.lineKey.data(), stop, done);
  } catch (...) {
    other.join();
    throw;
  }
  other.join();
  if (failed) std::rethrow_exception(failed);
  StopCheck(stop).Now();
  pass.Merge(later, mid, source.count);
}

// The keys by length, then bytes: the key of each rank, the rank of each key
// and the keys' text in that order.
struct KeyOrder {
  std::vector<std::uint32_t> byOrder, rank;
  std::vector<std::string_view> keys;
};

KeyOrder OrderKeys(const KeyTable& table, StopCheck& check) {
  const std::size_t keyCount = table.count();
  KeyOrder order;
  order.byOrder.resize(keyCount);
  std::vector<SortKey> sortKeys(keyCount);
  for (std::uint32_t k = 0; k < keyCount; ++k) sortKeys[k] = SortKeyOf(table.Key(k), k);
  std::sort(sortKeys.begin(), sortKeys.end(), [&](const SortKey& a, const SortKey& b) {
    check.Count();
    if (a.head != b.head) return a.head < b.head;
    return ShorterOrLess(table.Key(a.id), table.Key(b.id));
  });
  for (std::uint32_t r = 0; r < keyCount; ++r) order.byOrder[r] = sortKeys[r].id;
  order.rank.resize(keyCount);
  for (std::uint32_t r = 0; r < keyCount; ++r) order.rank[order.byOrder[r]] = r;
  order.keys.resize(keyCount);
  for (std::uint32_t r = 0; r < keyCount; ++r) order.keys[r] = table.Key(order.byOrder[r]);
  return order;
}

// The lines of each key, in order: key k's lines are lines[start[k]] to
// lines[start[k + 1]]. Turns `lineKey` into ranks and frees it.
struct Postings {
  std::vector<std::uint32_t> start, lines;
};

Postings PostingsOf(std::vector<std::uint32_t>& lineKey, const std::vector<std::uint32_t>& rank) {
  const std::size_t keyCount = rank.size();
  Postings p;
  p.start.assign(keyCount + 1, 0);
  for (std::uint32_t& k : lineKey)
    if (k != kNoKey) {
      k = rank[k];
      ++p.start[k + 1];
    }
  for (std::size_t k = 0; k < keyCount; ++k) p.start[k + 1] += p.start[k];
  p.lines.resize(p.start[keyCount]);
  std::vector<std::uint32_t> next(p.start.begin(), p.start.end() - 1);
  for (std::size_t i = 0; i < lineKey.size(); ++i)
    if (lineKey[i] != kNoKey) p.lines[next[lineKey[i]]++] = static_cast<std::uint32_t>(i);
  std::vector<std::uint32_t>().swap(lineKey);
  return p;
}

// A sound variant of a key. head: what ShorterOrLess compares first (the
// length in its top byte).
struct Variant {
  std::uint64_t head;
  std::uint32_t start, source;
  std::uint8_t length() const noexcept { return static_cast<std::uint8_t>(head >> 56); }
};

// Sound variants: the pronunciations in the lines, then the spelling read
// aloud and letter by letter; one of each loose form a key. Sorted by their
// loose form, then source; their text is in pass.loose.
std::vector<Variant> VariantsOf(Pass& pass, const KeyOrder& order, StopCheck& check) {
  Strings& loose = pass.loose;
  const auto& prons = pass.prons;
  const std::size_t keyCount = order.keys.size();
  std::vector<Variant> variants;
  variants.reserve(prons.size() + keyCount * 2);
  const auto variant = [&](std::uint32_t start, std::uint8_t length, std::uint32_t src) {
    return Variant{SortKeyOf(loose.At(start, length), 0).head, start, src};
  };
  for (std::uint32_t k = 0; k < keyCount; ++k) {
    check.Every(k);
    const std::uint32_t temp = order.byOrder[k];
    const std::size_t firstOfKey = variants.size();
    for (std::uint32_t p = pass.lastPron[temp]; p; p = prons[p - 1].previous)
      variants.push_back(variant(prons[p - 1].start, prons[p - 1].length, k << 2 | kPronunciation));
    std::reverse(variants.begin() + static_cast<std::ptrdiff_t>(firstOfKey), variants.end());
    for (const std::uint32_t kind : {kSpoken, kLetters}) {
      const std::string_view key = order.keys[k];
      const std::string l = LooseSoundKey(kind == kSpoken ? SpokenSoundKey(key) : LetterSoundKey(key));
      if (l.empty() || l.size() > kMaxKey) continue;
      bool known = false;
      for (std::size_t v = firstOfKey; v < variants.size() && !known; ++v)
        known = loose.At(variants[v].start, variants[v].length()) == l;
      if (!known) variants.push_back(variant(loose.Add(l), static_cast<std::uint8_t>(l.size()), k << 2 | kind));
    }
  }
  std::vector<Pass::Pron>().swap(pass.prons);
  std::vector<std::uint32_t>().swap(pass.lastPron);
  std::sort(variants.begin(), variants.end(), [&](const Variant& a, const Variant& b) {
    check.Count();
    if (a.head != b.head) return a.head < b.head;
    const std::string_view la = loose.At(a.start, a.length()), lb = loose.At(b.start, b.length());
    if (la != lb) return ShorterOrLess(la, lb);
    return a.source < b.source;
  });
  return variants;
}

// The English words of the descriptions as rows (hash, lines holding it,
// first such line) by hash; frees them from the pass.
std::vector<std::array<std::uint32_t, 3>> WordRowsOf(Pass& pass) {
  std::vector<std::array<std::uint32_t, 3>> rows;
  rows.reserve(pass.used);
  for (std::size_t at = 0; at < pass.seen.size(); ++at)
    if (pass.seen[at].lines) rows.push_back({pass.seen[at].hash, pass.seen[at].lines, pass.firstLine[at]});
  std::vector<Pass::Seen>().swap(pass.seen);
  std::vector<std::uint32_t>().swap(pass.firstLine);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The one-word glosses as (hash, line) pairs by hash, then line, each once;
// frees them from the pass.
std::vector<std::uint32_t> GlossRowsOf(Pass& pass) {
  auto& gloss = pass.gloss;
  std::sort(gloss.begin(), gloss.end());
  gloss.erase(std::unique(gloss.begin(), gloss.end()), gloss.end());
  std::vector<std::uint32_t> flat;
  flat.reserve(gloss.size() * 2);
  for (const auto& [hash, line] : gloss) flat.push_back(hash), flat.push_back(line);
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(gloss);
  return flat;
}

// The tables, one after the other, each 4-aligned, behind their header.
class TableWriter {
 public:
  explicit TableWriter(std::string& out, std::size_t total) : out_(out) {
    out_.reserve(sizeof h + total);
    out_.assign(sizeof h, '\0');
  }
  static std::size_t Aligned(std::size_t n) { return (n + 3) / 4 * 4; }
  void Put(int section, const void* p, std::size_t n) {
    h.offset[section] = static_cast<std::uint32_t>(out_.size());
    h.size[section] = static_cast<std::uint32_t>(n);
    out_.append(static_cast<const char*>(p), n);
    out_.append(Aligned(n) - n, '\0');
  }
  template <typename T>
  void Put(int section, const std::vector<T>& v) {
    Put(section, v.data(), v.size() * sizeof(T));
  }
  void Finish() { std::memcpy(out_.data(), &h, sizeof h); }
  Header h{};

 private:
  std::string& out_;
};

}  // namespace

SuggestionIndex SuggestionIndex::BuildStoppable(LineSource source, std::shared_ptr<const void> keepAlive,
                                                const std::stop_token& stop, const Done& done) {
  StopCheck check(stop);
  Pass pass(source.count);
  ReadLines(source, pass, stop, done);
  if (done) done(0, source.text.size());
  pass.table.FreeTable();
  std::vector<std::uint8_t>().swap(pass.pronCount);
  check.Now();

  KeyOrder order = OrderKeys(pass.table, check);
  const Postings postings = PostingsOf(pass.lineKey, order.rank);
  check.Now();
  std::vector<Variant> variants = VariantsOf(pass, order, check);
  std::vector<std::uint32_t>().swap(order.byOrder);
  std::vector<std::uint32_t>().swap(order.rank);
  const std::vector<std::uint32_t> glossRows = GlossRowsOf(pass);

  std::string keyText, looseText;
  std::vector<std::uint32_t> keyLenStart, keyTextStart, looseLenStart, looseTextStart, variantSource;
  const std::size_t keyCount = order.keys.size();
  WriteBuckets(
      keyCount, [&](std::size_t k) { return order.keys[k]; }, keyText, keyLenStart, keyTextStart);
  std::vector<std::string_view>().swap(order.keys);
  variantSource.reserve(variants.size());
  for (const Variant& v : variants) variantSource.push_back(v.source);
  WriteBuckets(
      variants.size(), [&](std::size_t v) { return pass.loose.At(variants[v].start, variants[v].length()); }, looseText,
      looseLenStart, looseTextStart);
  std::vector<Variant>().swap(variants);
  std::string().swap(pass.loose.bytes);
  const std::vector<std::array<std::uint32_t, 3>> wordRows = WordRowsOf(pass);

  auto d = std::make_unique<IndexData>();
  d->source = source;
  d->keepAlive = std::move(keepAlive);
  TableWriter t(d->owned, TableWriter::Aligned(keyText.size()) + TableWriter::Aligned(looseText.size()) +
                              4 * (keyLenStart.size() + keyTextStart.size() + postings.start.size() +
                                   postings.lines.size() + looseLenStart.size() + looseTextStart.size() +
                                   variantSource.size() + glossRows.size() + wordRows.size() * 3));
  Header& h = t.h;
  h.magic = kMagic;
  h.version = kVersion;
  h.lines = static_cast<std::uint32_t>(source.count);
  h.keys = static_cast<std::uint32_t>(keyCount);
  h.variants = static_cast<std::uint32_t>(variantSource.size());
  h.glosses = static_cast<std::uint32_t>(glossRows.size() / 2);
  h.words = static_cast<std::uint32_t>(wordRows.size());
  t.Put(kKeyText, keyText.data(), keyText.size());
  t.Put(kKeyLenStart, keyLenStart);
  t.Put(kKeyTextStart, keyTextStart);
  t.Put(kPostingStart, postings.start);
  t.Put(kPostings, postings.lines);
  t.Put(kLooseText, looseText.data(), looseText.size());
  t.Put(kLooseLenStart, looseLenStart);
  t.Put(kLooseTextStart, looseTextStart);
  t.Put(kVariantSource, variantSource);
  t.Put(kGloss, glossRows);
  t.Put(kWords, wordRows);
  t.Finish();
  d->tables = d->owned;
  d->Attach();
  return SuggestionIndex(std::move(d));
}

}  // namespace quillmere::find
