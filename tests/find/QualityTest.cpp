// How often the suggestion engine offers the word meant, on the evaluation
// sets in sets/ (derived from Debian packages by sets/make_sets.py): the
// expected headword (in any encoding) among the first three, or first for
// encodings and exact matches. inflection-hand.tsv is written and checked by
// hand. Prints the figures; QUILLMERE_EVAL_MISSES=1 also prints misses.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "core/EntryList.h"
#include "core/WordList.h"
#include "find/Script.h"
#include "find/SuggestionIndex.h"

namespace quillmere::find {
namespace {

struct Case {
  std::string query, expected, source;
};

// Under the sanitizers, which slow the engine down several times, every
// fourth case is run.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kEvery = 4;
#else
constexpr std::size_t kEvery = 1;
#endif

std::vector<Case> ReadSet(const std::string& name, const std::string& folder = QUILLMERE_FIND_SETS) {
  std::ifstream in(folder + "/" + name);
  std::vector<Case> cases;
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    if (n++ % kEvery != 0) continue;
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    cases.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return cases;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines of a dictionary file, with or without their pronunciations.
EntryList DictionaryFile(const std::string& path, bool pronunciations) {
  std::vector<std::string> lines = ReadLines(path);
  if (!pronunciations)
    for (std::string& l : lines) {
      const std::size_t open = l.find(" [ "), close = l.find(" ]  ");
      if (open != std::string::npos && close != std::string::npos)
        l = l.substr(0, open) + " [  ]" + l.substr(close + 2);
    }
  return EntryList::FromLines(lines);
}

// The sample dictionary, with or without its pronunciations.
EntryList Sample(bool pronunciations) {
  return DictionaryFile(std::string(QUILLMERE_SOURCE_DIR) + "/data/0-Data.txt", pronunciations);
}

// hunspell-bn's word list as a dictionary without pronunciations, less `leaveOut`.
EntryList Lexicon(const std::vector<Case>& leaveOut = {}) {
  std::vector<std::string> words = ReadLines("/usr/share/hunspell/bn_BD.dic");
  std::map<std::string, bool> out;
  for (const Case& c : leaveOut) out[Canonical(c.query)] = true;
  std::vector<std::string> lines;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string w = words[i].substr(0, words[i].find('/'));
    if (!w.empty() && !out.count(Canonical(w))) lines.push_back(w + " [  ]  (word " + std::to_string(i) + ")");
  }
  return EntryList::FromLines(lines);
}

struct Score {
  std::size_t first = 0, hits = 0, total = 0;  // first: the expected headword first
  double Percent() const { return total ? 100.0 * static_cast<double>(hits) / static_cast<double>(total) : 0; }
  double FirstPercent() const { return total ? 100.0 * static_cast<double>(first) / static_cast<double>(total) : 0; }
};

// A dictionary and its index.
struct Dictionary {
  explicit Dictionary(EntryList l) : lines(std::move(l)), index(SuggestionIndex::Build(lines)) {}
  EntryList lines;
  SuggestionIndex index;
};

// Runs `cases`; a hit is the expected headword among the first `within`
// suggestions (and, with `exactReasons`, suggested as Exact or Encoding).
// Also counts the cases where it is the first suggestion.
Score Evaluate(const char* what, const Dictionary& dictionary, const std::vector<Case>& cases, std::size_t within,
               bool exactReasons = false) {
  const EntryList& lines = dictionary.lines;
  const SuggestionIndex& index = dictionary.index;
  const bool misses = std::getenv("QUILLMERE_EVAL_MISSES") != nullptr;
  Score all;
  std::map<std::string, Score> bySource;
  for (const Case& c : cases) {
    const std::vector<Suggestion> got = index.Suggest(c.query, within);
    std::size_t rank = 0;
    for (std::size_t i = 0; i < got.size() && rank == 0; ++i)
      if (Canonical(HeadwordOf(lines[got[i].line])) == Canonical(c.expected) &&
          (!exactReasons || got[i].reason == Reason::Exact || got[i].reason == Reason::Encoding))
        rank = i + 1;
    for (Score* s : {&all, &bySource[c.source]}) {
      s->hits += rank != 0, s->first += rank == 1, ++s->total;
    }
    if (rank != 1 && misses) {
      std::printf("  %s %s: %s -> %s; got", rank ? "not first" : "miss", what, c.query.c_str(), c.expected.c_str());
      for (const Suggestion& s : got) std::printf(" %s", std::string(HeadwordOf(lines[s.line])).c_str());
      std::printf("\n");
    }
  }
  std::printf("%-44s %6.1f%% (%zu of %zu), first %.1f%%", what, all.Percent(), all.hits, all.total, all.FirstPercent());
  if (bySource.size() > 1)
    for (const auto& [source, s] : bySource)
      std::printf("; %s %.1f%% (first %.1f%%)", source.c_str(), s.Percent(), s.FirstPercent());
  std::printf("\n");
  return all;
}

TEST(Quality, LatinTypingWithAndWithoutPronunciations) {
  const std::vector<Case> cases = ReadSet("latin.tsv");
  ASSERT_GT(cases.size(), 1000u / kEvery);
  EXPECT_GE(Evaluate("Latin typing, pronunciations in the file", Dictionary(Sample(true)), cases, 3).Percent(), 97.0);
  EXPECT_GE(Evaluate("Latin typing, no pronunciations", Dictionary(Sample(false)), cases, 3).Percent(), 90.0);
}

TEST(Quality, OtherSpellingsInflectionsAndEncodings) {
  const Dictionary lexicon(Lexicon());
  ASSERT_GT(lexicon.lines.size(), 100000u) << "hunspell-bn's word list is missing: scripts/deps.sh test installs it";
  // 110,000 words compete, with no pronunciations.
  EXPECT_GE(Evaluate("Latin typing (espeak-ng), hunspell-bn words", lexicon, ReadSet("latin-lexicon.tsv"), 3).Percent(),
            95.0);
  const std::vector<Case> spelling = ReadSet("spelling.tsv"), encoding = ReadSet("encoding.tsv");
  ASSERT_GT(spelling.size(), 500u / kEvery);
  ASSERT_GT(encoding.size(), 500u / kEvery);
  EXPECT_GE(Evaluate("Other spellings, hunspell-bn words", lexicon, spelling, 3).Percent(), 95.0);
  EXPECT_EQ(Evaluate("Other encodings, first", lexicon, encoding, 1, true).Percent(), 100.0);
  std::vector<Case> exact;
  for (const Case& c : encoding) exact.push_back({c.expected, c.expected, "exact"});
  EXPECT_EQ(Evaluate("Exact, first", lexicon, exact, 1, true).Percent(), 100.0);

  // The inflected forms are taken out of the list, so that they are no headwords.
  std::vector<Case> inflection = ReadSet("inflection.tsv");
  const std::vector<Case> hand = ReadSet("inflection-hand.tsv");
  ASSERT_GT(inflection.size(), 200u / kEvery);
  ASSERT_GT(hand.size(), 100u / kEvery);
  inflection.insert(inflection.end(), hand.begin(), hand.end());
  EXPECT_GE(Evaluate("Inflected forms, hunspell-bn words", Dictionary(Lexicon(inflection)), inflection, 3).Percent(),
            90.0);
}

TEST(Quality, EnglishMeaning) {
  const std::vector<Case> cases = ReadSet("meaning.tsv");
  ASSERT_GT(cases.size(), 200u / kEvery);
  EXPECT_GE(Evaluate("English meaning (one-word first glosses)", Dictionary(Sample(true)), cases, 3).Percent(), 95.0);
}

// A check on words the engine was never tried on, made by
// sets/make_heldout.py into a folder of the build: skipped without it.
TEST(Quality, HeldOutLexicon) {
  const char* folder = std::getenv("QUILLMERE_HELDOUT");
  if (!folder) {
    GTEST_SKIP() << "QUILLMERE_HELDOUT names no folder made by tests/find/sets/make_heldout.py";
  }
  const std::vector<Case> latin = ReadSet("latin.tsv", folder), letters = ReadSet("letters.tsv", folder),
                          inflection = ReadSet("inflection.tsv", folder);
  ASSERT_FALSE(latin.empty() || letters.empty() || inflection.empty());
  for (const bool pronunciations : {true, false}) {
    const Dictionary lexicon(DictionaryFile(std::string(folder) + "/lexicon.txt", pronunciations));
    std::printf("held-out lexicon, %zu lines, %s pronunciations:\n", lexicon.lines.size(),
                pronunciations ? "with" : "without");
    const Score typed = Evaluate("Latin typing", lexicon, latin, 3);
    Evaluate("Latin letter by letter", lexicon, letters, 3);
    const Score inflected = Evaluate("Inflected forms", lexicon, inflection, 3);
    if (pronunciations) {
      EXPECT_GE(typed.FirstPercent(), 90.0);
    }
    EXPECT_GE(inflected.FirstPercent(), 92.0);
  }
}

}  // namespace
}  // namespace quillmere::find
