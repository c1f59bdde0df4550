#include "find/SuggestionIndex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "core/WordList.h"
#include "find/Distance.h"
#include "find/Inflection.h"
#include "find/Latin.h"
#include "find/Meaning.h"
#include "find/Script.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace quillmere::find {

namespace {

constexpr std::uint32_t kMagic = 0x51534958;  // "QSIX"
constexpr std::uint32_t kVersion = 3;
constexpr std::size_t kMaxKey = 255;     // longer headwords are not indexed
constexpr std::size_t kMaxQuery = 1000;  // longer queries find nothing
constexpr std::size_t kBuckets = kMaxKey + 2;

// Sources of a sound variant, in its two low bits.
enum : std::uint32_t { kSpoken = 0, kLetters = 1, kPronunciation = 2 };

enum Section {
  kKeyText,       // canonical headwords by length, then bytes
  kKeyLenStart,   // per length: the first key of that length (kBuckets)
  kKeyTextStart,  // per length: where its keys start in kKeyText (kBuckets)
  kPostingStart,  // per key: its first posting (keys + 1)
  kPostings,      // lines of each key, in order
  kLooseText,     // loose sound keys by length, then bytes
  kLooseLenStart,
  kLooseTextStart,
  kVariantSource,  // per loose key: its headword's key << 2 | source
  kGloss,          // (hash of a one-word gloss, line) pairs by hash, then line
  kWords,          // (hash of an English word of the descriptions, lines holding it, first such line) by hash
  kSections
};

struct Header {
  std::uint32_t magic, version, lines, keys, variants, glosses, words;
  std::uint32_t offset[kSections], size[kSections];
};

std::uint32_t Hash32(std::string_view s) noexcept {
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// A read-only view of little arrays of u32 within the tables.
struct U32s {
  const char* p = nullptr;
  std::size_t n = 0;
  std::uint32_t operator[](std::size_t i) const noexcept {
    std::uint32_t v;
    std::memcpy(&v, p + i * 4, 4);
    return v;
  }
};

const std::array<unsigned char, 256>& SpellingFold() {
  static const std::array<unsigned char, 256> fold = [] {
    std::array<unsigned char, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = SpellingClass(static_cast<unsigned char>(c));
    return f;
  }();
  return fold;
}

const std::array<unsigned char, 256>& Identity() {
  static const std::array<unsigned char, 256> same = [] {
    std::array<unsigned char, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = static_cast<unsigned char>(c);
    return f;
  }();
  return same;
}

// Edits a word of `n` symbols may be away and still be suggested.
int EditsFor(std::size_t n) noexcept { return n <= 2 ? 0 : n <= 4 ? 1 : n <= 8 ? 2 : 3; }
int SpellingLimit(std::size_t clusters) noexcept {
  return clusters <= 2 ? 4 : clusters <= 4 ? 10 : clusters <= 7 ? 20 : 25;
}
int SoundLimit(std::size_t n) noexcept { return n <= 2 ? 3 : n <= 4 ? 10 : n <= 7 ? 15 : 22; }

// Scores by reason; within one, lower is closer.
// Spellings that only exchange letters of one sound score 100 + 3 an
// exchange; an inflected form's likeliest base scores 102, the next ones one
// more each, so that it comes before a headword one exchange away (a word
// typed as it is written is likelier than a misspelling) and the others
// before two exchanges. Other spellings come after inflections.
constexpr int kEncodingScore = 1, kSameSoundScore = 100, kInflectionScore = 102, kSpellingScore = 300,
              kLatinScore = 400;
constexpr int kMeaningScore[] = {401, 412, 420, 430};

}  // namespace

std::string_view ReasonText(Reason reason) noexcept {
  switch (reason) {
    case Reason::Exact:
      return "exact";
    case Reason::Encoding:
      return "other encoding";
    case Reason::Spelling:
      return "other spelling";
    case Reason::Inflection:
      return "inflected form of";
    case Reason::Sound:
      return "sounds like";
    case Reason::Meaning:
      return "English meaning";
  }
  return "";
}

std::string_view LineSource::Line(std::size_t i) const noexcept {
  const std::size_t begin = starts[i], end = starts[i + 1];
  std::string_view line;
  if (text.empty() && reader) {
    thread_local std::string scratch;
    line = reader->Read(begin, end, scratch);
  } else {
    line = text.substr(begin, end - begin);
  }
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

struct SuggestionIndex::Data {
  std::string owned;
  std::string_view tables;
  LineSource source;
  EntryList lines;
  std::shared_ptr<const void> keepAlive;
  Header h{};
  std::string_view keyText, looseText;
  U32s keyLenStart, keyTextStart, postingStart, postings, looseLenStart, looseTextStart, variantSource, gloss, words;

  // Reads the header and sections; false when they do not fit the tables.
  bool Attach() {
    if (tables.size() < sizeof(Header)) return false;
    std::memcpy(&h, tables.data(), sizeof h);
    if (h.magic != kMagic || h.version != kVersion || h.lines != source.count) return false;
    for (int s = 0; s < kSections; ++s)
      if (h.offset[s] % 4 || h.offset[s] > tables.size() || h.size[s] > tables.size() - h.offset[s]) return false;
    const auto bytes = [&](int s) { return tables.substr(h.offset[s], h.size[s]); };
    const auto u32s = [&](int s) { return U32s{tables.data() + h.offset[s], h.size[s] / 4}; };
    keyText = bytes(kKeyText);
    looseText = bytes(kLooseText);
    keyLenStart = u32s(kKeyLenStart), keyTextStart = u32s(kKeyTextStart), postingStart = u32s(kPostingStart);
    postings = u32s(kPostings), looseLenStart = u32s(kLooseLenStart), looseTextStart = u32s(kLooseTextStart);
    variantSource = u32s(kVariantSource), gloss = u32s(kGloss), words = u32s(kWords);
    return true;
  }

  // Whether every table agrees with the others and with the lines; tells
  // `checked` each table it is done with.
  bool Consistent(const std::function<void(std::string_view)>& checked) const {
    const auto done = [&](const U32s& table) {
      if (checked) checked(std::string_view(table.p, table.n * 4));
    };
    const auto buckets = [](U32s lenStart, U32s textStart, std::size_t count, std::size_t textSize) {
      if (lenStart.n != kBuckets || textStart.n != kBuckets || lenStart[0] != 0 || textStart[0] != 0) return false;
      for (std::size_t l = 0; l + 1 < kBuckets; ++l) {
        if (lenStart[l + 1] < lenStart[l]) return false;
        if (std::uint64_t{textStart[l + 1]} !=
            std::uint64_t{textStart[l]} + std::uint64_t{lenStart[l + 1] - lenStart[l]} * l)
          return false;
      }
      return lenStart[kBuckets - 1] == count && textStart[kBuckets - 1] == textSize;
    };
    if (!buckets(keyLenStart, keyTextStart, h.keys, keyText.size())) return false;
    if (!buckets(looseLenStart, looseTextStart, h.variants, looseText.size())) return false;
    if (postingStart.n != std::size_t{h.keys} + 1 || postingStart[0] != 0 || postingStart[h.keys] != postings.n)
      return false;
    for (std::size_t k = 0; k < h.keys; ++k)
      if (postingStart[k + 1] <= postingStart[k]) return false;
    done(postingStart);
    for (std::size_t i = 0; i < postings.n; ++i)
      if (postings[i] >= h.lines) return false;
    done(postings);
    if (variantSource.n != h.variants) return false;
    for (std::size_t v = 0; v < h.variants; ++v) {
      const std::uint32_t s = variantSource[v], kind = s & 3, id = s >> 2;
      if (kind > kPronunciation || id >= h.keys) return false;
    }
    done(variantSource);
    if (gloss.n != std::size_t{h.glosses} * 2) return false;
    for (std::size_t g = 0; g < h.glosses; ++g)
      if (gloss[2 * g + 1] >= h.lines) return false;
    done(gloss);
    if (words.n != std::size_t{h.words} * 3) return false;
    for (std::size_t w = 0; w < h.words; ++w)
      if (words[3 * w + 1] == 0 || words[3 * w + 1] > h.lines || words[3 * w + 2] >= h.lines) return false;
    done(words);
    return true;
  }

  std::size_t KeyLength(std::uint32_t key) const noexcept {
    std::size_t lo = 0, hi = kBuckets - 1;  // the last bucket start not above key
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      (keyLenStart[mid] <= key ? lo : hi) = mid;
    }
    return lo;
  }

  std::string_view Key(std::uint32_t key) const noexcept {
    const std::size_t len = KeyLength(key);
    return keyText.substr(keyTextStart[len] + (key - keyLenStart[len]) * len, len);
  }

  // The key whose canonical headword is `c`, or -1.
  std::int64_t FindKey(std::string_view c) const noexcept {
    if (c.empty() || c.size() > kMaxKey) return -1;
    const std::size_t len = c.size();
    std::size_t lo = keyLenStart[len], hi = keyLenStart[len + 1];
    const std::size_t base = keyTextStart[len], first = lo;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int cmp = std::memcmp(keyText.data() + base + (mid - first) * len, c.data(), len);
      if (cmp == 0) return static_cast<std::int64_t>(mid);
      (cmp < 0 ? lo : hi) = cmp < 0 ? mid + 1 : mid;
    }
    return -1;
  }

  std::int64_t KeyOfLine(std::size_t line) const { return FindKey(Canonical(HeadwordOf(source.Line(line)))); }

  std::uint32_t FirstLine(std::uint32_t key) const noexcept { return postings[postingStart[key]]; }
};

SuggestionIndex::SuggestionIndex() : d_(std::make_unique<Data>()) {}
SuggestionIndex::~SuggestionIndex() = default;
SuggestionIndex::SuggestionIndex(SuggestionIndex&&) noexcept = default;
SuggestionIndex& SuggestionIndex::operator=(SuggestionIndex&&) noexcept = default;
SuggestionIndex::SuggestionIndex(std::unique_ptr<Data> data) : d_(std::move(data)) {}

std::size_t SuggestionIndex::size() const noexcept { return d_ ? d_->source.count : 0; }
std::string_view SuggestionIndex::Tables() const noexcept { return d_ ? d_->tables : std::string_view(); }
std::size_t SuggestionIndex::MemoryBytes() const noexcept { return d_ ? sizeof(Data) + d_->owned.capacity() : 0; }

SuggestionIndex SuggestionIndex::Build(const EntryList& lines, std::stop_token stop) {
  LineSource source{lines.text(), lines.offsets(), lines.size()};
  auto keep = std::make_shared<EntryList>(lines);
  return Build(source, std::move(keep), std::move(stop));
}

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

// Calls f(Hash32 of the word) for each word ForEachEnglishWord finds, without
// making the words.
template <typename F>
void ForEachEnglishWordHash(std::string_view text, F&& f) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
    if (!letter && c < 0x80 && static_cast<unsigned char>(c - '0') >= 10) {
      ++i;
      continue;
    }
    std::uint32_t h = 2166136261u;
    bool english = true;
    for (; i < n; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (static_cast<unsigned char>((b | 0x20) - 'a') < 26) {
        h = (h ^ (b | 0x20)) * 16777619u;
      } else if (b >= 0x80 || static_cast<unsigned char>(b - '0') < 10) {
        english = false;
      } else {
        break;
      }
    }
    if (english) f(h);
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
    std::uint64_t h = 14695981039346656037ULL;
    for (const unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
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

}  // namespace

namespace {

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

SuggestionIndex SuggestionIndex::BuildStoppable(LineSource source, std::shared_ptr<const void> keepAlive,
                                                const std::stop_token& stop,
                                                const std::function<void(std::uint64_t, std::uint64_t)>& done) {
  // Looked at every few thousand lines or comparisons and between the steps.
  const auto stopped = [&stop](std::size_t i = 0) { return i % 4096 == 0 && stop.stop_requested(); };
  std::size_t comparisons = 0;
  const auto checkStop = [&] {
    if (stopped(++comparisons)) throw Stopped{};
  };
  auto d = std::make_unique<Data>();
  d->source = source;
  d->keepAlive = std::move(keepAlive);

  // One pass over the lines in their order, in two halves on two threads
  // for a large file, the second half then merged into the first.
  Pass pass(source.count);
  if (source.count >= kHalvesFrom) {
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
    if (stopped()) return {};
    pass.Merge(later, mid, source.count);
  } else {
    pass.Read(source, 0, source.count, pass.lineKey.data(), stop, done);
  }
  if (done) done(0, source.text.size());
  KeyTable& table = pass.table;
  std::vector<std::uint32_t>& lineKey = pass.lineKey;
  Strings& loose = pass.loose;
  auto& prons = pass.prons;
  std::vector<std::uint32_t>& lastPron = pass.lastPron;
  auto& gloss = pass.gloss;
  auto& seen = pass.seen;
  std::vector<std::uint32_t>& firstLine = pass.firstLine;
  const std::size_t used = pass.used;
  table.FreeTable();
  std::vector<std::uint8_t>().swap(pass.pronCount);
  if (stopped()) return {};

  // The keys by length, then bytes.
  const std::size_t keyCount = table.count();
  std::vector<std::uint32_t> byOrder(keyCount);
  {
    std::vector<SortKey> sortKeys(keyCount);
    for (std::uint32_t k = 0; k < keyCount; ++k) sortKeys[k] = SortKeyOf(table.Key(k), k);
    std::sort(sortKeys.begin(), sortKeys.end(), [&](const SortKey& a, const SortKey& b) {
      checkStop();
      if (a.head != b.head) return a.head < b.head;
      return ShorterOrLess(table.Key(a.id), table.Key(b.id));
    });
    for (std::uint32_t r = 0; r < keyCount; ++r) byOrder[r] = sortKeys[r].id;
  }
  std::vector<std::uint32_t> rank(keyCount);
  for (std::uint32_t r = 0; r < keyCount; ++r) rank[byOrder[r]] = r;
  std::vector<std::string_view> keys(keyCount);
  for (std::uint32_t r = 0; r < keyCount; ++r) keys[r] = table.Key(byOrder[r]);

  // The lines of each key, in order.
  std::vector<std::uint32_t> postingStart(keyCount + 1, 0), postings;
  for (std::uint32_t& k : lineKey)
    if (k != kNoKey) {
      k = rank[k];
      ++postingStart[k + 1];
    }
  for (std::size_t k = 0; k < keyCount; ++k) postingStart[k + 1] += postingStart[k];
  postings.resize(postingStart[keyCount]);
  {
    std::vector<std::uint32_t> next(postingStart.begin(), postingStart.end() - 1);
    for (std::size_t i = 0; i < lineKey.size(); ++i)
      if (lineKey[i] != kNoKey) postings[next[lineKey[i]]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint32_t>().swap(lineKey);
  if (stopped()) return {};

  // Sound variants: the pronunciations in the lines, then the spelling read
  // aloud and letter by letter; one of each loose form a key.
  // head: what ShorterOrLess compares first (the length in its top byte).
  struct Variant {
    std::uint64_t head;
    std::uint32_t start, source;
    std::uint8_t length() const noexcept { return static_cast<std::uint8_t>(head >> 56); }
  };
  std::vector<Variant> variants;
  variants.reserve(prons.size() + keyCount * 2);
  const auto variant = [&](std::uint32_t start, std::uint8_t length, std::uint32_t src) {
    return Variant{SortKeyOf(loose.At(start, length), 0).head, start, src};
  };
  for (std::uint32_t k = 0; k < keyCount; ++k) {
    if (stopped(k)) return {};
    const std::uint32_t temp = byOrder[k];
    const std::size_t firstOfKey = variants.size();
    for (std::uint32_t p = lastPron[temp]; p; p = prons[p - 1].previous)
      variants.push_back(variant(prons[p - 1].start, prons[p - 1].length, k << 2 | kPronunciation));
    std::reverse(variants.begin() + static_cast<std::ptrdiff_t>(firstOfKey), variants.end());
    for (const std::uint32_t kind : {kSpoken, kLetters}) {
      const std::string l = LooseSoundKey(kind == kSpoken ? SpokenSoundKey(keys[k]) : LetterSoundKey(keys[k]));
      if (l.empty() || l.size() > kMaxKey) continue;
      bool known = false;
      for (std::size_t v = firstOfKey; v < variants.size() && !known; ++v)
        known = loose.At(variants[v].start, variants[v].length()) == l;
      if (!known) variants.push_back(variant(loose.Add(l), static_cast<std::uint8_t>(l.size()), k << 2 | kind));
    }
  }
  std::vector<Pass::Pron>().swap(prons);
  std::vector<std::uint32_t>().swap(lastPron);
  std::vector<std::uint32_t>().swap(byOrder);
  std::vector<std::uint32_t>().swap(rank);
  std::sort(variants.begin(), variants.end(), [&](const Variant& a, const Variant& b) {
    checkStop();
    if (a.head != b.head) return a.head < b.head;
    const std::string_view la = loose.At(a.start, a.length()), lb = loose.At(b.start, b.length());
    if (la != lb) return ShorterOrLess(la, lb);
    return a.source < b.source;
  });
  std::sort(gloss.begin(), gloss.end());
  gloss.erase(std::unique(gloss.begin(), gloss.end()), gloss.end());

  // The tables, one after the other, each 4-aligned.
  std::string keyText, looseText;
  std::vector<std::uint32_t> keyLenStart, keyTextStart, looseLenStart, looseTextStart, variantSource;
  WriteBuckets(
      keys.size(), [&](std::size_t k) { return keys[k]; }, keyText, keyLenStart, keyTextStart);
  std::vector<std::string_view>().swap(keys);
  variantSource.reserve(variants.size());
  for (const Variant& v : variants) variantSource.push_back(v.source);
  WriteBuckets(
      variants.size(), [&](std::size_t v) { return loose.At(variants[v].start, variants[v].length()); }, looseText,
      looseLenStart, looseTextStart);
  std::vector<Variant>().swap(variants);
  std::string().swap(loose.bytes);
  std::vector<std::array<std::uint32_t, 3>> wordRows;
  wordRows.reserve(used);
  for (std::size_t at = 0; at < seen.size(); ++at)
    if (seen[at].lines) wordRows.push_back({seen[at].hash, seen[at].lines, firstLine[at]});
  std::vector<Pass::Seen>().swap(seen);
  std::vector<std::uint32_t>().swap(firstLine);
  std::sort(wordRows.begin(), wordRows.end());
  std::vector<std::uint32_t> glossFlat;
  glossFlat.reserve(gloss.size() * 2);
  for (const auto& [hash, line] : gloss) glossFlat.push_back(hash), glossFlat.push_back(line);
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(gloss);

  Header h{};
  h.magic = kMagic;
  h.version = kVersion;
  h.lines = static_cast<std::uint32_t>(source.count);
  h.keys = static_cast<std::uint32_t>(keyCount);
  h.variants = static_cast<std::uint32_t>(variantSource.size());
  h.glosses = static_cast<std::uint32_t>(glossFlat.size() / 2);
  h.words = static_cast<std::uint32_t>(wordRows.size());
  std::string& t = d->owned;
  const auto sectionSize = [](std::size_t n) { return (n + 3) / 4 * 4; };
  std::size_t total =
      sizeof h + sectionSize(keyText.size()) + sectionSize(looseText.size()) +
      4 * (keyLenStart.size() + keyTextStart.size() + postingStart.size() + postings.size() + looseLenStart.size() +
           looseTextStart.size() + variantSource.size() + glossFlat.size() + wordRows.size() * 3);
  t.reserve(total);
  t.assign(sizeof h, '\0');
  const auto put = [&](int s, const void* p, std::size_t n) {
    h.offset[s] = static_cast<std::uint32_t>(t.size());
    h.size[s] = static_cast<std::uint32_t>(n);
    t.append(static_cast<const char*>(p), n);
    t.append(sectionSize(n) - n, '\0');
  };
  put(kKeyText, keyText.data(), keyText.size());
  put(kKeyLenStart, keyLenStart.data(), keyLenStart.size() * 4);
  put(kKeyTextStart, keyTextStart.data(), keyTextStart.size() * 4);
  put(kPostingStart, postingStart.data(), postingStart.size() * 4);
  put(kPostings, postings.data(), postings.size() * 4);
  put(kLooseText, looseText.data(), looseText.size());
  put(kLooseLenStart, looseLenStart.data(), looseLenStart.size() * 4);
  put(kLooseTextStart, looseTextStart.data(), looseTextStart.size() * 4);
  put(kVariantSource, variantSource.data(), variantSource.size() * 4);
  put(kGloss, glossFlat.data(), glossFlat.size() * 4);
  put(kWords, wordRows.data(), wordRows.size() * 12);
  std::memcpy(t.data(), &h, sizeof h);
  d->tables = t;
  d->Attach();
  return SuggestionIndex(std::move(d));
}

std::optional<SuggestionIndex> SuggestionIndex::FromTables(std::string_view tables, LineSource source,
                                                           std::shared_ptr<const void> keepAlive,
                                                           const std::function<void(std::string_view)>& checked) {
  auto d = std::make_unique<Data>();
  d->tables = tables;
  d->source = source;
  d->keepAlive = std::move(keepAlive);
  if (!d->Attach() || !d->Consistent(checked)) return std::nullopt;
  return SuggestionIndex(std::move(d));
}

namespace {

struct Candidate {
  std::uint32_t key, line;
  Reason reason;
  int score;
  // Orders candidates of one score: for Latin typing, how far the typed
  // letters are from the entry's own pronunciation (kNoPronunciation when it
  // has none).
  int tie = 0;
};

constexpr int kNoPronunciation = 64;
// Of a headword's lines, the pronunciations read to rank it: as many as the
// index keeps sound keys of (4), among its first lines.
constexpr std::size_t kMaxPronunciations = 4, kReadLines = 4;

bool Better(const Candidate& a, const Candidate& b) noexcept {
  return a.score != b.score ? a.score < b.score : a.tie != b.tie ? a.tie < b.tie : a.line < b.line;
}

bool Tie(const Candidate& a, const Candidate& b) noexcept { return a.score == b.score && a.tie == b.tie; }

// Whether a byte of `text` at `p` starts `word` (lower case) as a whole word.
bool WordAt(std::string_view text, std::size_t p, std::string_view word) noexcept {
  if (text.size() - p < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[p + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[i]) return false;
  }
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return (p == 0 || !letter(text[p - 1])) && (p + word.size() == text.size() || !letter(text[p + word.size()]));
}

// Calls f(position) for each position of `text` from `from` whose two bytes,
// ASCII case ignored, are word[0] and word[1], until f returns false.
template <typename F>
void ScanPairs(std::string_view text, std::size_t from, std::string_view word, F&& f) {
  const char a = word[0], b = word[1];
  std::size_t p = from;
  const std::size_t n = text.size();
#if defined(__x86_64__)
  const __m128i fold = _mm_set1_epi8(0x20), va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (p + 17 <= n) {
    const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p)), fold);
    const __m128i y = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p + 1)), fold);
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb))));
    const std::size_t block = p;
    p += 16;
    while (mask) {
      const std::size_t at = block + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      const std::size_t next = f(at);
      if (next == std::string_view::npos) return;
      if (next > at + 1) {
        p = std::max(p, next);
        if (next >= block + 16) break;
        mask &= ~0u << (next - block);
      }
    }
  }
#endif
  for (; p + 1 < n; ++p) {
    if ((text[p] | 0x20) != a || (text[p + 1] | 0x20) != b) continue;
    const std::size_t next = f(p);
    if (next == std::string_view::npos) return;
    if (next > p + 1) p = next - 1;
  }
}

}  // namespace

std::vector<Suggestion> SuggestionIndex::Suggest(std::string_view query, std::size_t max,
                                                 const KnownLine& known) const {
  if (!d_) return {};  // moved from
  const Data& d = *d_;
  if (max == 0 || d.h.keys == 0 || query.size() > kMaxQuery || !IsValidUtf8(query)) return {};
  const std::string q = Canonical(query);
  if (q.empty() || ExtendsCluster(static_cast<unsigned char>(q[0]))) return {};
  bool bengali = false, latin = false;
  for (const char ch : q) {
    const auto c = static_cast<unsigned char>(ch);
    bengali = bengali || (c >= 0x80 && IsBengaliLetter(c));
    latin = latin || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  std::vector<Candidate> found;

  // The same text, in this or another encoding.
  const std::int64_t exactKey = d.FindKey(q);
  if (exactKey >= 0) {
    const auto key = static_cast<std::uint32_t>(exactKey);
    std::string_view raw = query;
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    Candidate c{key, d.FirstLine(key), Reason::Encoding, kEncodingScore};
    for (std::uint32_t p = d.postingStart[key]; p < d.postingStart[key + 1]; ++p) {
      if (HeadwordOf(d.source.Line(d.postings[p])) == raw) {
        c = {key, d.postings[p], Reason::Exact, 0};
        break;
      }
    }
    found.push_back(c);
  }

  if (bengali) {
    // Other spellings: a few clusters away, letters of one sound counting little.
    if (q.size() <= PatternDistance::kMaxPattern) {
      const PatternDistance distance(q, SpellingFold());
      const int edits = EditsFor(q.size()) + (q.size() > 2 ? 1 : 0);
      const int limit = SpellingLimit(ClusterCount(q));
      const std::size_t lo = q.size() > static_cast<std::size_t>(edits) ? q.size() - edits : 1;
      const std::size_t hi = std::min(q.size() + edits, kMaxKey);
      for (std::size_t len = lo; len <= hi; ++len) {
        const std::uint32_t first = d.keyLenStart[len], last = d.keyLenStart[len + 1];
        const char* text = d.keyText.data() + d.keyTextStart[len];
        for (std::uint32_t k = first; k < last; ++k) {
          const std::string_view key(text + (k - first) * len, len);
          if (distance(key, edits) > edits || static_cast<std::int64_t>(k) == exactKey) continue;
          const int w = ClusterDistance(q, key, limit);
          if (w > limit) continue;
          const bool sameSound = SameSoundWord(q, key);
          found.push_back({k, d.FirstLine(k), Reason::Spelling, (sameSound ? kSameSoundScore : kSpellingScore) + w});
        }
      }
    }
    // Inflected forms of headwords.
    const std::vector<std::string> bases = BaseCandidates(q);
    for (std::size_t r = 0; r < bases.size(); ++r) {
      // A word of one letter is no base of a longer one (করে is no form of ক).
      if (bases[r].size() < 2) continue;
      const std::int64_t k = d.FindKey(bases[r]);
      if (k < 0 || k == exactKey) continue;
      const auto key = static_cast<std::uint32_t>(k);
      found.push_back({key, d.FirstLine(key), Reason::Inflection,
                       kInflectionScore + static_cast<int>(std::min<std::size_t>(r, 99))});
    }
  }

  if (latin && !bengali) {
    // Latin letters that sound like a headword.
    const std::string sound = LatinSoundKey(query);
    const std::string loose = LooseSoundKey(sound);
    if (!loose.empty() && loose.size() <= PatternDistance::kMaxPattern) {
      const PatternDistance distance(loose, Identity());
      const int edits = EditsFor(loose.size());
      const int limit = SoundLimit(sound.size());
      const std::size_t lo = loose.size() > static_cast<std::size_t>(edits) ? loose.size() - edits : 1;
      const std::size_t hi = std::min(loose.size() + edits, kMaxKey);
      std::vector<std::pair<int, std::uint32_t>> near;  // (edits, variant)
      for (std::size_t len = lo; len <= hi; ++len) {
        const std::uint32_t first = d.looseLenStart[len], last = d.looseLenStart[len + 1];
        const char* text = d.looseText.data() + d.looseTextStart[len];
        for (std::uint32_t v = first; v < last; ++v) {
          const int e = distance(std::string_view(text + (v - first) * len, len), edits);
          if (e <= edits) near.push_back({e, v});
        }
      }
      // The closest few thousand are ranked by how they sound in full.
      constexpr std::size_t kRanked = 3000;
      if (near.size() > kRanked) {
        std::nth_element(near.begin(), near.begin() + kRanked, near.end());
        near.resize(kRanked);
      }
      // Lines are not read here: a pronunciation that matched loosely counts
      // as nearly exact, or as close as the spelling read aloud or letter by
      // letter sounds, whichever is closer.
      const std::size_t firstSound = found.size();
      std::vector<std::pair<std::size_t, int>> readable;  // (candidate, edits) of pronunciations
      for (const auto& [e, v] : near) {
        const std::uint32_t src = d.variantSource[v], key = src >> 2;
        const std::string_view k = d.Key(key);
        int w;
        if ((src & 3) == kPronunciation) {
          w = std::min({10 * e + 2, SoundDistance(sound, SpokenSoundKey(k), limit),
                        SoundDistance(sound, LetterSoundKey(k), limit)});
        } else {
          w = SoundDistance(sound, (src & 3) == kSpoken ? SpokenSoundKey(k) : LetterSoundKey(k), limit);
        }
        if (w > limit) continue;
        if ((src & 3) == kPronunciation && e <= 1) readable.push_back({found.size(), e});
        found.push_back({key, d.FirstLine(key), Reason::Sound, kLatinScore + w, kNoPronunciation});
      }
      // The entries whose pronunciation is within one loose edit and that
      // could reach the first places are read: how their pronunciations
      // sound in full, and how far their letters are from those typed, which
      // orders the words that sound the same (bhasha: ভাষা [ bhasha ] before
      // ভাসা [ bhasa ]). Read in full, a pronunciation one loose edit away
      // is at least 3 away, so it gains at most 9.
      if (!readable.empty()) {
        std::vector<int> scores;
        for (std::size_t i = firstSound; i < found.size(); ++i) scores.push_back(found[i].score);
        const std::size_t kth = std::min(max, scores.size()) - 1;
        std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(kth), scores.end());
        const int cutoff = scores[kth];
        const std::string typed = LatinLetters(query);
        std::optional<PatternDistance> letters;
        if (typed.size() <= PatternDistance::kMaxPattern) letters.emplace(typed, Identity());
        std::string_view seen[kMaxPronunciations];
        for (const auto& [at, e] : readable) {
          Candidate& c = found[at];
          if (c.score - (e == 0 ? 2 : 9) > cutoff) continue;
          // Its first few pronunciations, as the index took them, each once.
          std::size_t distinct = 0;
          for (std::uint32_t p = d.postingStart[c.key];
               p < d.postingStart[c.key + 1] && p - d.postingStart[c.key] < kReadLines && distinct < kMaxPronunciations;
               ++p) {
            const std::string_view pronunciation = FieldsOf(d.source.Line(d.postings[p])).pronunciation;
            if (pronunciation.empty() || std::find(seen, seen + distinct, pronunciation) != seen + distinct) continue;
            seen[distinct++] = pronunciation;
            c.score = std::min(c.score, kLatinScore + SoundDistance(sound, LatinSoundKey(pronunciation), limit));
            if (letters) c.tie = std::min(c.tie, (*letters)(LatinLetters(pronunciation), kNoPronunciation - 1));
          }
        }
      }
    }

    // English words in the descriptions.
    const std::string word = EnglishWord(query);
    if (!word.empty()) {
      std::size_t meanings = 0;
      const auto offer = [&](std::size_t line) {
        const int tier = MeaningTier(FieldsOf(d.source.Line(line)).description, word);
        if (tier < 0) return;
        const std::int64_t k = d.KeyOfLine(line);
        if (k < 0) return;
        found.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(line), Reason::Meaning,
                         kMeaningScore[tier], kNoPronunciation});
        ++meanings;
      };
      const std::uint32_t h = Hash32(word);
      std::size_t lo = 0, hi = d.h.glosses;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        (d.gloss[2 * mid] < h ? lo : hi) = d.gloss[2 * mid] < h ? mid + 1 : mid;
      }
      for (; lo < d.h.glosses && d.gloss[2 * lo] == h; ++lo) offer(d.gloss[2 * lo + 1]);
      // The rest, where the word stands anywhere: the lines from the first
      // that holds it are scanned until every one is found, or enough.
      // (A word with a hyphen or apostrophe is looked for by its first part.)
      const std::string_view part = std::string_view(word).substr(0, word.find_first_of("-'"));
      const std::uint32_t ph = Hash32(part);
      lo = 0, hi = d.h.words;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        (d.words[3 * mid] < ph ? lo : hi) = d.words[3 * mid] < ph ? mid + 1 : mid;
      }
      if (part.size() >= 2 && meanings < max && lo < d.h.words && d.words[3 * lo] == ph) {
        const std::size_t holding = d.words[3 * lo + 1], want = meanings + 2 * max;
        std::size_t visited = 0;
        const std::string_view text = d.source.Text();
        const std::uint64_t* starts = d.source.starts;
        const std::size_t count = d.source.count;
        ScanPairs(text, starts[d.words[3 * lo + 2]], part, [&](std::size_t at) -> std::size_t {
          if (!WordAt(text, at, part)) return at + 1;
          const std::size_t line =
              static_cast<std::size_t>(std::upper_bound(starts, starts + count + 1, at) - starts) - 1;
          if (line >= count) return std::string_view::npos;
          const std::string_view description = FieldsOf(d.source.Line(line)).description;
          if (at < static_cast<std::size_t>(description.data() - text.data())) return at + 1;
          offer(line);
          if (++visited >= holding || meanings >= want) return std::string_view::npos;
          return starts[line + 1];
        });
      }
    }
  }

  // One suggestion a headword: its best.
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.key != b.key ? a.key < b.key : Better(a, b); });
  found.erase(
      std::unique(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.key == b.key; }),
      found.end());
  std::sort(found.begin(), found.end(), Better);
  // Of words that tie, those the user knows first.
  for (std::size_t i = 0; known && i < std::min(found.size(), max);) {
    std::size_t j = i + 1;
    while (j < found.size() && Tie(found[i], found[j])) ++j;
    if (j - i > 1)
      std::stable_partition(found.begin() + static_cast<std::ptrdiff_t>(i),
                            found.begin() + static_cast<std::ptrdiff_t>(j),
                            [&](const Candidate& c) { return known(c.line); });
    i = j;
  }
  // A query that both sounds like a headword and means one in English gets both.
  if (found.size() > max && max >= 2) {
    for (const Reason kind : {Reason::Sound, Reason::Meaning}) {
      const auto within = [&](std::size_t n) {
        return std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n),
                           [&](const Candidate& c) { return c.reason == kind; });
      };
      if (within(max)) continue;
      const auto best = std::find_if(found.begin() + static_cast<std::ptrdiff_t>(max), found.end(),
                                     [&](const Candidate& c) { return c.reason == kind; });
      if (best == found.end()) continue;
      const Candidate keep = *best;
      found.erase(best);
      found.insert(found.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(max - 1, 2)), keep);
    }
  }
  if (found.size() > max) found.resize(max);
  std::vector<Suggestion> out;
  out.reserve(found.size());
  for (const Candidate& c : found) out.push_back({c.line, c.reason, c.score});
  return out;
}

}  // namespace quillmere::find
