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

#include "EntryList.h"
#include "Script.h"
#include "SuggestionIndex.h"
#include "WordList.h"

namespace quillmere::find {
namespace {

struct Case {
  std::string query, expected, source;
};

std::vector<Case> ReadSet(const std::string& name) {
  std::ifstream in(std::string(QUILLMERE_FIND_SETS) + "/" + name);
  std::vector<Case> cases;
  for (std::string line; std::getline(in, line);) {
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

// The sample dictionary, with or without its pronunciations.
EntryList Sample(bool pronunciations) {
  std::vector<std::string> lines = ReadLines(std::string(QUILLMERE_SOURCE_DIR) + "/data/0-Data.txt");
  if (!pronunciations)
    for (std::string& l : lines) {
      const std::size_t open = l.find(" [ "), close = l.find(" ]  ");
      if (open != std::string::npos && close != std::string::npos)
        l = l.substr(0, open) + " [  ]" + l.substr(close + 2);
    }
  return EntryList::FromLines(lines);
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
  std::size_t hits = 0, total = 0;
  double Percent() const { return total ? 100.0 * static_cast<double>(hits) / static_cast<double>(total) : 0; }
};

// Runs `cases`; a hit is the expected headword among the first `within`
// suggestions (and, with `exactReasons`, suggested as Exact or Encoding).
Score Evaluate(const char* what, const EntryList& lines, const std::vector<Case>& cases, std::size_t within,
               bool exactReasons = false) {
  const SuggestionIndex index = SuggestionIndex::Build(lines);
  const bool misses = std::getenv("QUILLMERE_EVAL_MISSES") != nullptr;
  Score all;
  std::map<std::string, Score> bySource;
  for (const Case& c : cases) {
    const std::vector<Suggestion> got = index.Suggest(c.query, within);
    bool hit = false;
    for (const Suggestion& s : got)
      hit = hit || (Canonical(HeadwordOf(lines[s.line])) == Canonical(c.expected) &&
                    (!exactReasons || s.reason == Reason::Exact || s.reason == Reason::Encoding));
    all.hits += hit, ++all.total;
    bySource[c.source].hits += hit, ++bySource[c.source].total;
    if (!hit && misses) {
      std::printf("  miss %s: %s -> %s; got", what, c.query.c_str(), c.expected.c_str());
      for (const Suggestion& s : got) std::printf(" %s", std::string(HeadwordOf(lines[s.line])).c_str());
      std::printf("\n");
    }
  }
  std::printf("%-44s %6.1f%% (%zu of %zu)", what, all.Percent(), all.hits, all.total);
  if (bySource.size() > 1)
    for (const auto& [source, s] : bySource) std::printf("; %s %.1f%%", source.c_str(), s.Percent());
  std::printf("\n");
  return all;
}

TEST(Quality, LatinTypingWithAndWithoutPronunciations) {
  const std::vector<Case> cases = ReadSet("latin.tsv");
  ASSERT_GT(cases.size(), 1000u);
  EXPECT_GE(Evaluate("Latin typing, pronunciations in the file", Sample(true), cases, 3).Percent(), 97.0);
  EXPECT_GE(Evaluate("Latin typing, no pronunciations", Sample(false), cases, 3).Percent(), 90.0);
  // A figure only: 110,000 words compete, with no pronunciations.
  Evaluate("Latin typing (espeak-ng), hunspell-bn words", Lexicon(), ReadSet("latin-lexicon.tsv"), 3);
}

TEST(Quality, OtherSpellingsInflectionsAndEncodings) {
  const EntryList lexicon = Lexicon();
  const std::vector<Case> spelling = ReadSet("spelling.tsv"), encoding = ReadSet("encoding.tsv");
  ASSERT_GT(spelling.size(), 500u);
  ASSERT_GT(encoding.size(), 500u);
  EXPECT_GE(Evaluate("Other spellings, hunspell-bn words", lexicon, spelling, 3).Percent(), 95.0);
  EXPECT_EQ(Evaluate("Other encodings, first", lexicon, encoding, 1, true).Percent(), 100.0);
  std::vector<Case> exact;
  for (const Case& c : encoding) exact.push_back({c.expected, c.expected, "exact"});
  EXPECT_EQ(Evaluate("Exact, first", lexicon, exact, 1, true).Percent(), 100.0);

  // The inflected forms are taken out of the list, so that they are no headwords.
  std::vector<Case> inflection = ReadSet("inflection.tsv");
  const std::vector<Case> hand = ReadSet("inflection-hand.tsv");
  ASSERT_GT(inflection.size(), 200u);
  ASSERT_GT(hand.size(), 100u);
  inflection.insert(inflection.end(), hand.begin(), hand.end());
  EXPECT_GE(Evaluate("Inflected forms, hunspell-bn words", Lexicon(inflection), inflection, 3).Percent(), 90.0);
}

TEST(Quality, EnglishMeaning) {
  const std::vector<Case> cases = ReadSet("meaning.tsv");
  ASSERT_GT(cases.size(), 200u);
  EXPECT_GE(Evaluate("English meaning (one-word first glosses)", Sample(true), cases, 3).Percent(), 95.0);
}

}  // namespace
}  // namespace quillmere::find
