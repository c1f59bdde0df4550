#include <algorithm>
#include <optional>

#include "core/WordList.h"
#include "find/Distance.h"
#include "find/IndexData.h"
#include "find/Inflection.h"
#include "find/Latin.h"
#include "find/Meaning.h"
#include "find/Script.h"
#include "find/SuggestionIndex.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace quillmere::find {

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

// The candidates of one query, gathered by reason.
class Query {
 public:
  Query(const IndexData& d, std::string_view query, std::string q, std::size_t max)
      : d_(d), query_(query), q_(std::move(q)), max_(max) {}

  std::vector<Candidate>& found() { return found_; }

  // The same text, in this or another encoding.
  void AddExact() {
    exactKey_ = d_.FindKey(q_);
    if (exactKey_ < 0) return;
    const auto key = static_cast<std::uint32_t>(exactKey_);
    std::string_view raw = query_;
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    Candidate c{key, d_.FirstLine(key), Reason::Encoding, kEncodingScore};
    for (std::uint32_t p = d_.postingStart[key]; p < d_.postingStart[key + 1]; ++p) {
      if (HeadwordOf(d_.source.Line(d_.postings[p])) == raw) {
        c = {key, d_.postings[p], Reason::Exact, 0};
        break;
      }
    }
    found_.push_back(c);
  }

  // Other spellings: a few clusters away, letters of one sound counting little.
  void AddSpellings() {
    if (q_.size() > PatternDistance::kMaxPattern) return;
    const PatternDistance distance(q_, SpellingFold());
    const int edits = EditsFor(q_.size()) + (q_.size() > 2 ? 1 : 0);
    const int limit = SpellingLimit(ClusterCount(q_));
    const std::size_t lo = q_.size() > static_cast<std::size_t>(edits) ? q_.size() - edits : 1;
    const std::size_t hi = std::min(q_.size() + edits, kMaxKey);
    for (std::size_t len = lo; len <= hi; ++len) {
      const std::uint32_t first = d_.keyLenStart[len], last = d_.keyLenStart[len + 1];
      const char* text = d_.keyText.data() + d_.keyTextStart[len];
      for (std::uint32_t k = first; k < last; ++k) {
        const std::string_view key(text + (k - first) * len, len);
        if (distance(key, edits) > edits || static_cast<std::int64_t>(k) == exactKey_) continue;
        const int w = ClusterDistance(q_, key, limit);
        if (w > limit) continue;
        const bool sameSound = SameSoundWord(q_, key);
        found_.push_back({k, d_.FirstLine(k), Reason::Spelling, (sameSound ? kSameSoundScore : kSpellingScore) + w});
      }
    }
  }

  // Inflected forms of headwords. Of the bases found, a verbal noun whose
  // entry reads as a verb ("to ...") goes before the others up to one step
  // of cost (রেখে: রাখা "to keep" before রেখা "a line", ফেলে: ফেলা "to throw"
  // before ফালা "a slice"), and a verbal noun of a root of one letter after
  // one of a longer root (হেলেন: হেলা before হাওয়া); the scores stay those
  // of the bases' places.
  void AddInflections() {
    const std::vector<BaseCandidate> bases = RankedBases(q_);
    const std::size_t first = found_.size();
    std::vector<int> order;
    std::vector<bool> shortRoot;
    bool longRoot = false;
    for (std::size_t r = 0; r < bases.size(); ++r) {
      // A word of one letter is no base of a longer one (করে is no form of ক).
      if (bases[r].word.size() < 2) continue;
      const std::int64_t k = d_.FindKey(bases[r].word);
      if (k < 0 || k == exactKey_) continue;
      const auto key = static_cast<std::uint32_t>(k);
      const std::uint32_t line = d_.FirstLine(key);
      found_.push_back(
          {key, line, Reason::Inflection, kInflectionScore + static_cast<int>(std::min<std::size_t>(r, 99))});
      const bool verb = bases[r].verb && FieldsOf(d_.source.Line(line)).description.starts_with("to ");
      order.push_back(4 * bases[r].cost - (verb ? 5 : 0));
      shortRoot.push_back(bases[r].verb && bases[r].shortRoot);
      longRoot = longRoot || (bases[r].verb && !bases[r].shortRoot);
    }
    if (longRoot)
      for (std::size_t i = 0; i < order.size(); ++i) order[i] += shortRoot[i] ? 8 : 0;
    std::vector<std::size_t> at(order.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return order[a] < order[b]; });
    std::vector<Candidate> ranked;
    for (std::size_t i = 0; i < at.size(); ++i) {
      ranked.push_back(found_[first + at[i]]);
      ranked.back().score = found_[first + i].score;
    }
    std::copy(ranked.begin(), ranked.end(), found_.begin() + static_cast<std::ptrdiff_t>(first));
  }

  // Latin letters that sound like a headword.
  void AddSounds() {
    sound_ = LatinSoundKey(query_);
    typedChh_ = 0;
    const std::string typed = LatinLetters(query_);
    for (std::size_t p = typed.find("chh"); p != std::string::npos; p = typed.find("chh", p + 3)) ++typedChh_;
    const std::string loose = LooseSoundKey(sound_);
    if (loose.empty() || loose.size() > PatternDistance::kMaxPattern) return;
    soundLimit_ = SoundLimit(sound_.size());
    const std::vector<std::pair<int, std::uint32_t>> near = NearVariants(loose);
    // Lines are not read here: a pronunciation that matched loosely counts
    // as nearly exact, or as close as the spelling read aloud or letter by
    // letter sounds, whichever is closer.
    const std::size_t firstSound = found_.size();
    std::vector<std::pair<std::size_t, int>> readable;  // (candidate, edits) of pronunciations
    for (const auto& [e, v] : near) {
      const std::uint32_t src = d_.variantSource[v], key = src >> 2;
      const std::string_view k = d_.Key(key);
      int w;
      if ((src & 3) == kPronunciation) {
        w = std::min({10 * e + 2, SoundDistance(sound_, SpokenSoundKey(k), soundLimit_),
                      SoundDistance(sound_, LetterSoundKey(k), soundLimit_)});
      } else {
        w = SoundDistance(sound_, (src & 3) == kSpoken ? SpokenSoundKey(k) : LetterSoundKey(k), soundLimit_);
      }
      if (w > soundLimit_) continue;
      if ((src & 3) == kPronunciation && e <= 1) readable.push_back({found_.size(), e});
      found_.push_back({key, d_.FirstLine(key), Reason::Sound, kLatinScore + w, kNoPronunciation + ChhMismatch(k)});
    }
    if (!readable.empty()) ReadPronunciations(firstSound, readable);
  }

  // English words in the descriptions.
  void AddMeanings() {
    word_ = EnglishWord(query_);
    if (word_.empty()) return;
    const std::uint32_t h = Hash32(word_);
    for (std::size_t g = FirstRow(d_.gloss, 2, d_.h.glosses, h); g < d_.h.glosses && d_.gloss[2 * g] == h; ++g)
      OfferMeaning(d_.gloss[2 * g + 1]);
    ScanForWord();
  }

 private:
  // The loose variants within a few edits of `loose`, the closest few
  // thousand: (edits, variant).
  std::vector<std::pair<int, std::uint32_t>> NearVariants(std::string_view loose) const {
    const PatternDistance distance(loose, Identity());
    const int edits = EditsFor(loose.size());
    const std::size_t lo = loose.size() > static_cast<std::size_t>(edits) ? loose.size() - edits : 1;
    const std::size_t hi = std::min(loose.size() + edits, kMaxKey);
    std::vector<std::pair<int, std::uint32_t>> near;
    for (std::size_t len = lo; len <= hi; ++len) {
      const std::uint32_t first = d_.looseLenStart[len], last = d_.looseLenStart[len + 1];
      const char* text = d_.looseText.data() + d_.looseTextStart[len];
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
    return near;
  }

  // Sound keys write ch and chh alike; of headwords that sound alike, the one
  // with as many ছ as chh were typed goes first (chai: চাই, chhai: ছাই).
  int ChhMismatch(std::string_view key) const noexcept {
    int chh = 0;
    for (const char c : key) chh += static_cast<unsigned char>(c) == Bn(0x99B);
    return chh > typedChh_ ? chh - typedChh_ : typedChh_ - chh;
  }

  // The entries whose pronunciation is within one loose edit and that could
  // reach the first places are read: how their pronunciations sound in full,
  // and how far their letters are from those typed, which orders the words
  // that sound the same (bhasha: ভাষা [ bhasha ] before ভাসা [ bhasa ]). Read
  // in full, a pronunciation one loose edit away is at least 3 away, so it
  // gains at most 9.
  void ReadPronunciations(std::size_t firstSound, const std::vector<std::pair<std::size_t, int>>& readable) {
    std::vector<int> scores;
    for (std::size_t i = firstSound; i < found_.size(); ++i) scores.push_back(found_[i].score);
    const std::size_t kth = std::min(max_, scores.size()) - 1;
    std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(kth), scores.end());
    const int cutoff = scores[kth];
    const std::string typed = LatinLetters(query_);
    std::optional<PatternDistance> letters;
    if (typed.size() <= PatternDistance::kMaxPattern) letters.emplace(typed, Identity());
    std::string_view seen[kMaxPronunciations];
    for (const auto& [at, e] : readable) {
      Candidate& c = found_[at];
      if (c.score - (e == 0 ? 2 : 9) > cutoff) continue;
      // Its first few pronunciations, as the index took them, each once.
      std::size_t distinct = 0;
      for (std::uint32_t p = d_.postingStart[c.key];
           p < d_.postingStart[c.key + 1] && p - d_.postingStart[c.key] < kReadLines && distinct < kMaxPronunciations;
           ++p) {
        const std::string_view pronunciation = FieldsOf(d_.source.Line(d_.postings[p])).pronunciation;
        if (pronunciation.empty() || std::find(seen, seen + distinct, pronunciation) != seen + distinct) continue;
        seen[distinct++] = pronunciation;
        c.score = std::min(c.score, kLatinScore + SoundDistance(sound_, LatinSoundKey(pronunciation), soundLimit_));
        if (letters) c.tie = std::min(c.tie, (*letters)(LatinLetters(pronunciation), kNoPronunciation - 1));
      }
    }
  }

  // The first of `count` rows of `width` values whose first value is not
  // below `hash` (rows are sorted by it): a lower bound over row numbers,
  // which std::partition_point over std::views::iota would be, were those
  // ranges within what clang 14 (the fuzz targets' compiler) reads of
  // libstdc++ 12.
  static std::size_t FirstRow(const U32s& rows, std::size_t width, std::size_t count, std::uint32_t hash) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (rows[width * mid] < hash) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  void OfferMeaning(std::size_t line) {
    const int tier = MeaningTier(FieldsOf(d_.source.Line(line)).description, word_);
    if (tier < 0) return;
    const std::int64_t k = d_.KeyOfLine(line);
    if (k < 0) return;
    found_.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(line), Reason::Meaning,
                      kMeaningScore[tier], kNoPronunciation});
    ++meanings_;
  }

  // The rest, where the word stands anywhere: the lines from the first that
  // holds it are scanned until every one is found, or enough. (A word with a
  // hyphen or apostrophe is looked for by its first part.)
  void ScanForWord() {
    const std::string_view part = std::string_view(word_).substr(0, word_.find_first_of("-'"));
    const std::uint32_t ph = Hash32(part);
    const std::size_t row = FirstRow(d_.words, 3, d_.h.words, ph);
    if (part.size() < 2 || meanings_ >= max_ || row >= d_.h.words || d_.words[3 * row] != ph) return;
    const std::size_t holding = d_.words[3 * row + 1], want = meanings_ + 2 * max_;
    std::size_t visited = 0;
    const std::string_view text = d_.source.Text();
    const std::uint64_t* starts = d_.source.starts;
    const std::size_t count = d_.source.count;
    ScanPairs(text, starts[d_.words[3 * row + 2]], part, [&](std::size_t at) -> std::size_t {
      if (!WordAt(text, at, part)) return at + 1;
      const std::size_t line = static_cast<std::size_t>(std::upper_bound(starts, starts + count + 1, at) - starts) - 1;
      if (line >= count) return std::string_view::npos;
      const std::string_view description = FieldsOf(d_.source.Line(line)).description;
      if (at < static_cast<std::size_t>(description.data() - text.data())) return at + 1;
      OfferMeaning(line);
      if (++visited >= holding || meanings_ >= want) return std::string_view::npos;
      return starts[line + 1];
    });
  }

  const IndexData& d_;
  const std::string_view query_;
  const std::string q_;
  const std::size_t max_;
  std::vector<Candidate> found_;
  std::int64_t exactKey_ = -1;
  std::string sound_, word_;
  int soundLimit_ = 0, typedChh_ = 0;
  std::size_t meanings_ = 0;
};

// The candidates ranked, one a headword (its best), at most `max`.
void Rank(std::vector<Candidate>& found, std::size_t max, const KnownLine& known) {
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
}

}  // namespace

std::vector<Suggestion> SuggestionIndex::Suggest(std::string_view query, std::size_t max,
                                                 const KnownLine& known) const {
  if (!d_) return {};  // moved from
  if (max == 0 || d_->h.keys == 0 || query.size() > kMaxQuery || !IsValidUtf8(query)) return {};
  std::string q = Canonical(query);
  if (q.empty() || ExtendsCluster(static_cast<unsigned char>(q[0]))) return {};
  bool bengali = false, latin = false;
  for (const char ch : q) {
    const auto c = static_cast<unsigned char>(ch);
    bengali = bengali || (c >= 0x80 && IsBengaliLetter(c));
    latin = latin || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  Query found(*d_, query, std::move(q), max);
  found.AddExact();
  if (bengali) {
    found.AddSpellings();
    found.AddInflections();
  }
  if (latin && !bengali) {
    found.AddSounds();
    found.AddMeanings();
  }
  std::vector<Candidate>& candidates = found.found();
  Rank(candidates, max, known);
  std::vector<Suggestion> out;
  out.reserve(candidates.size());
  for (const Candidate& c : candidates) out.push_back({c.line, c.reason, c.score});
  return out;
}

}  // namespace quillmere::find