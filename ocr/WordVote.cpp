#include "ocr/WordVote.h"

#include <algorithm>
#include <unordered_set>

#include "core/ByteText.h"
#include "find/NormalForm.h"

namespace quillmere::ocr {
namespace {

// What a reading costs more when it is only an inflected form.
constexpr float kInflectionCost = 4;
// Readings dearer than this are not worth a headword.
constexpr float kMaxCost = 40;
// Readings asked about, at most.
constexpr std::size_t kMaxAsked = 16;

struct Candidate {
  std::string text;
  float cost = 0;
  int reads = 0;  // how many readings gave it
};

// The readings as distinct texts (in NFC), each at its least cost, the
// cheapest first; a text that several reads gave costs a little less.
std::vector<Candidate> Candidates(const std::vector<Reading>& readings) {
  std::vector<Candidate> out;
  for (const Reading& r : readings) {
    if (r.text.empty() || r.cost > kMaxCost) continue;
    std::string text = find::Nfc(r.text);
    auto same = std::find_if(out.begin(), out.end(), [&](const Candidate& c) { return c.text == text; });
    if (same == out.end()) {
      out.push_back({std::move(text), r.cost, 1});
    } else {
      same->cost = std::min(same->cost, r.cost);
      ++same->reads;
    }
  }
  for (Candidate& c : out) c.cost -= static_cast<float>(c.reads - 1);
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
  if (out.size() > kMaxAsked) out.resize(kMaxAsked);
  return out;
}

// The code points of UTF-8 `text` (an invalid byte as itself).
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = DecodeUtf8(text, i);
    out.push_back(c == kBadUtf8 ? static_cast<unsigned char>(text[at]) : c);
  }
  return out;
}

// Edits of single code points from `a` to `b`: what a misread changes.
std::size_t Edits(std::string_view a, std::string_view b) {
  const std::u32string x = CodePoints(a), y = CodePoints(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[y.size()];
}

// The engine orders other spellings by how a writer errs; a misread errs
// otherwise (a lost candrabindu, one vowel sign for another): among other
// spellings next to each other, the fewest code points from the reading
// come first.
void ByMisreading(std::vector<find::Suggestion>& found, std::string_view reading, const Vocabulary& vocabulary) {
  for (auto run = found.begin(); run != found.end();) {
    if (run->reason != find::Reason::Spelling) {
      ++run;
      continue;
    }
    auto end =
        std::find_if(run, found.end(), [](const find::Suggestion& s) { return s.reason != find::Reason::Spelling; });
    std::stable_sort(run, end, [&](const find::Suggestion& a, const find::Suggestion& b) {
      return Edits(reading, vocabulary.Headword(a.line)) < Edits(reading, vocabulary.Headword(b.line));
    });
    run = end;
  }
}

}  // namespace

VotedWord Vote(const std::vector<Reading>& readings, const Vocabulary& vocabulary, std::size_t max) {
  VotedWord voted;
  if (readings.empty() || max == 0) return voted;
  voted.text = readings.front().text;
  struct Match {
    find::Suggestion suggestion;
    float cost;
    const Candidate* candidate;
  };
  const std::vector<Candidate> candidates = Candidates(readings);
  std::vector<Match> matches;
  for (const Candidate& c : candidates) {
    const std::vector<find::Suggestion> found = vocabulary.Suggest(c.text, 1);
    if (found.empty()) continue;
    const find::Reason reason = found.front().reason;
    if (reason == find::Reason::Exact || reason == find::Reason::Encoding)
      matches.push_back({found.front(), c.cost, &c});
    else if (reason == find::Reason::Inflection)
      matches.push_back({found.front(), c.cost + kInflectionCost, &c});
  }
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.cost < b.cost; });

  std::unordered_set<std::string_view> given;
  const auto add = [&](const find::Suggestion& s) {
    if (voted.suggestions.size() < max && given.insert(vocabulary.Headword(s.line)).second)
      voted.suggestions.push_back(s);
  };
  if (!matches.empty()) voted.text = matches.front().candidate->text;
  for (const Match& m : matches) add(m.suggestion);
  std::vector<find::Suggestion> found = vocabulary.Suggest(voted.text, 2 * max + 2);
  ByMisreading(found, voted.text, vocabulary);
  for (const find::Suggestion& s : found) add(s);
  if (!candidates.empty() && candidates.front().text != voted.text)
    for (const find::Suggestion& s : vocabulary.Suggest(candidates.front().text, max)) add(s);
  return voted;
}

}  // namespace quillmere::ocr
