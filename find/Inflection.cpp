#include "Inflection.h"

#include <algorithm>

#include "Script.h"

namespace quillmere::find {

namespace {

std::vector<std::string> CompactAll(std::initializer_list<std::string_view> words) {
  std::vector<std::string> out;
  for (const std::string_view w : words) out.push_back(Compact(w));
  // Longest first, so that the most specific ending is tried first.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

const std::vector<std::string>& NounEndings() {
  static const std::vector<std::string> endings = CompactAll({
      // emphatic
      "ই",
      "ও",
      "ও",
      // definite and plural
      "টি",
      "টা",
      "টো",
      "টুকু",
      "খানা",
      "খানি",
      "গুলো",
      "গুলি",
      "গুলা",
      "গণ",
      "বৃন্দ",
      "সমূহ",
      "রা",
      "েরা",
      "এরা",
      // case
      "কে",
      "রে",
      "র",
      "এর",
      "ের",
      "য়ের",
      "দের",
      "দেরকে",
      "তে",
      "য়",
      "এ",
      "ে",
      "য়ে",
      "েতে",
      "কার",
  });
  return endings;
}

const std::vector<std::string>& VerbEndings() {
  static const std::vector<std::string> endings = CompactAll({
      // present and imperative
      "ি",
      "িস",
      "ো",
      "েন",
      "ে",
      "ুন",
      "ুক",
      "ই",
      "ইস",
      "ও",
      "ন",
      "য়",
      "স",
      "ক",
      "বেন",
      "উন",
      "উক",
      // continuous
      "ছি",
      "ছিস",
      "ছো",
      "ছ",
      "ছেন",
      "ছে",
      "চ্ছি",
      "চ্ছিস",
      "চ্ছো",
      "চ্ছ",
      "চ্ছেন",
      "চ্ছে",
      "ছিলাম",
      "ছিলি",
      "ছিলে",
      "ছিল",
      "ছিলো",
      "ছিলেন",
      "চ্ছিলাম",
      "চ্ছিলি",
      "চ্ছিলে",
      "চ্ছিল",
      "চ্ছিলো",
      "চ্ছিলেন",
      // perfect
      "েছি",
      "েছিস",
      "েছো",
      "েছ",
      "েছেন",
      "েছে",
      "েছিলাম",
      "েছিলি",
      "েছিলে",
      "েছিল",
      "েছিলো",
      "েছিলেন",
      "য়েছি",
      "য়েছিস",
      "য়েছো",
      "য়েছ",
      "য়েছেন",
      "য়েছে",
      "য়েছিলাম",
      "য়েছিলি",
      "য়েছিলে",
      "য়েছিল",
      "য়েছিলো",
      "য়েছিলেন",
      "িয়েছি",
      "িয়েছে",
      "িয়েছেন",
      "িয়েছিল",
      "ছে",
      "ছেন",
      // past, habitual, future
      "লাম",
      "লি",
      "লে",
      "ল",
      "লো",
      "লেন",
      "লুম",
      "তাম",
      "তিস",
      "তে",
      "ত",
      "তো",
      "তেন",
      "তি",
      "তুম",
      "ব",
      "বো",
      "বি",
      "বে",
      "বেন",
      "েছিলুম",
      // non-finite
      "য়ে",
      "িয়ে",
      "ার",
      "ায়",
      "াতে",
      "ানোর",
      "ানো",
      "বার",
      "তে",
      // the written (sadhu) language
      "িয়া",
      "িয়াছে",
      "িয়াছি",
      "িয়াছেন",
      "িয়াছিল",
      "িয়াছিলেন",
      "িতেছে",
      "িতেছি",
      "িতেছেন",
      "িল",
      "িলাম",
      "িলেন",
      "িব",
      "িবে",
      "িবেন",
      "িত",
      "িতাম",
      "িতেন",
      "িতে",
      "িবার",
      "ইয়া",
      "ইয়াছে",
      "ইল",
      "ইলেন",
      "ইবে",
      "ইতে",
  });
  return endings;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

// A stem of at least one letter.
bool Usable(std::string_view stem) {
  return !stem.empty() && !ExtendsCluster(static_cast<unsigned char>(stem[0])) &&
         static_cast<unsigned char>(stem.back()) != bn::kHasanta;
}

void Add(std::vector<std::string>& out, std::string s) {
  if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
}

// The root with its last vowel changed back: ি→ে, ু→ো, ে→া, ই→এ, উ→ও, এ→আ.
std::string ShiftVowel(std::string_view root) {
  std::string s(root);
  for (std::size_t i = s.size(); i-- > 0;) {
    auto& b = reinterpret_cast<unsigned char&>(s[i]);
    const unsigned char from = b;
    if (from == bn::kSignI)
      b = bn::kSignE;
    else if (from == bn::kSignU)
      b = bn::kSignO;
    else if (from == bn::kSignE)
      b = bn::kSignAa;
    else if (from == bn::kI)
      b = bn::kE;
    else if (from == bn::kU)
      b = bn::kO;
    else if (from == bn::kE)
      b = bn::kAa;
    else
      continue;
    return s;
  }
  return {};
}

// Verbal nouns a root may belong to.
void VerbalNouns(std::string_view root, std::vector<std::string>& out) {
  static const std::string aa = Compact("া"), owa = Compact("ওয়া"), ya = Compact("য়া"), no = Compact("নো"),
                           ano = Compact("ানো");
  if (!Usable(root)) return;
  const auto last = static_cast<unsigned char>(root.back());
  std::vector<std::string> roots{std::string(root)};
  if (std::string shifted = ShiftVowel(root); !shifted.empty()) roots.push_back(std::move(shifted));
  for (const std::string& r : roots) {
    const auto end = static_cast<unsigned char>(r.back());
    if (IsBengaliConsonant(end)) {
      Add(out, r + aa);
      Add(out, r + ano);
    } else {
      Add(out, r + owa);
      Add(out, r + ya);
      if (end == bn::kSignAa) Add(out, r + no);
      if (end == bn::kSignI || end == bn::kSignE) Add(out, r.substr(0, r.size() - 1) + ano);
    }
  }
  (void)last;
}

void StripNoun(std::string_view form, int depth, std::vector<std::string>& out) {
  if (depth == 0) return;
  for (const std::string& e : NounEndings()) {
    if (!EndsWith(form, e)) continue;
    const std::string_view stem = form.substr(0, form.size() - e.size());
    if (!Usable(stem)) continue;
    Add(out, std::string(stem));
    StripNoun(stem, depth - 1, out);
  }
}

}  // namespace

std::vector<std::string> BaseCandidates(std::string_view form) {
  std::vector<std::string> nouns, verbs;
  StripNoun(form, 3, nouns);
  // The least taken off first.
  std::stable_sort(nouns.begin(), nouns.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  static const std::string ge = Compact("গে"), gi = Compact("গি"), jaowa = Compact("যাওয়া");
  VerbalNouns(form, verbs);
  for (const std::string& e : VerbEndings()) {
    if (!EndsWith(form, e)) continue;
    const std::string_view root = form.substr(0, form.size() - e.size());
    if (root == ge || root == gi) Add(verbs, jaowa);
    VerbalNouns(root, verbs);
  }
  std::vector<std::string> out;
  for (std::string& s : nouns) Add(out, std::move(s));
  for (std::string& s : verbs) Add(out, std::move(s));
  out.erase(std::remove(out.begin(), out.end(), std::string(form)), out.end());
  return out;
}

}  // namespace quillmere::find
