#include "WordVote.h"

#include <algorithm>
#include <unordered_set>

#include "Normal.h"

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
  for (const find::Suggestion& s : vocabulary.Suggest(voted.text, max)) add(s);
  if (!candidates.empty() && candidates.front().text != voted.text)
    for (const find::Suggestion& s : vocabulary.Suggest(candidates.front().text, max)) add(s);
  return voted;
}

}  // namespace quillmere::ocr
