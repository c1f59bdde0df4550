#include "find/Inflection.h"

#include <algorithm>

#include "find/Script.h"

namespace quillmere::find {

namespace {

// Canonical compact forms of UTF-8 literals (which may hold ড় য় as two characters).
std::vector<std::string> CompactAll(std::initializer_list<std::string_view> words) {
  std::vector<std::string> out;
  for (const std::string_view w : words) out.push_back(Canonical(w));
  // Longest first, so that the most specific ending is tried first.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

const std::vector<std::string>& NounEndings() {
  static const std::vector<std::string> endings =
      CompactAll({// emphatic
                  "ই", "ও", "ও",
                  // definite and plural
                  "টি", "টা", "টো", "টুকু", "খানা", "খানি", "গুলো", "গুলি", "গুলা", "গণ", "বৃন্দ", "সমূহ", "রা", "েরা", "এরা",
                  // case
                  "কে", "রে", "র", "এর", "ের", "য়ের", "দের", "দেরকে", "তে", "য়", "এ", "ে", "য়ে", "েতে", "কার"});
  return endings;
}

const std::vector<std::string>& VerbEndings() {
  static const std::vector<std::string> endings = CompactAll(
      {// present and imperative
       "ি", "িস", "ো", "েন", "ে", "ুন", "ুক", "ই", "ইস", "ও", "ন", "য়", "স", "ক", "বেন", "উন", "উক",
       // continuous
       "ছি", "ছিস", "ছো", "ছ", "ছেন", "ছে", "চ্ছি", "চ্ছিস", "চ্ছো", "চ্ছ", "চ্ছেন", "চ্ছে", "ছিলাম", "ছিলি", "ছিলে", "ছিল",
       "ছিলো", "ছিলেন", "চ্ছিলাম", "চ্ছিলি", "চ্ছিলে", "চ্ছিল", "চ্ছিলো", "চ্ছিলেন",
       // perfect
       "েছি", "েছিস", "েছো", "েছ", "েছেন", "েছে", "েছিলাম", "েছিলি", "েছিলে", "েছিল", "েছিলো", "েছিলেন", "য়েছি",
       "য়েছিস", "য়েছো", "য়েছ", "য়েছেন", "য়েছে", "য়েছিলাম", "য়েছিলি", "য়েছিলে", "য়েছিল", "য়েছিলো", "য়েছিলেন", "িয়েছি",
       "িয়েছে", "িয়েছেন", "িয়েছিল", "ছে", "ছেন",
       // past, habitual, future
       "লাম", "লি", "লে", "ল", "লো", "লেন", "লুম", "তাম", "তিস", "তে", "ত", "তো", "তেন", "তি", "তুম", "ব", "বো", "বি",
       "বে", "বেন", "েছিলুম",
       // non-finite
       "য়ে", "িয়ে", "ার", "ায়", "াতে", "ানোর", "ানো", "বার", "তে",
       // the written (sadhu) language
       "িয়া", "িয়াছে", "িয়াছি", "িয়াছেন", "িয়াছিল", "িয়াছিলেন", "িতেছে", "িতেছি", "িতেছেন", "িল", "িলাম", "িলেন", "িব",
       "িবে", "িবেন", "িত", "িতাম", "িতেন", "িতে", "িবার", "ইয়া", "ইয়াছে", "ইল", "ইলেন", "ইবে", "ইতে"});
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

using Base = BaseCandidate;

void Add(std::vector<Base>& out, std::string s, int cost, bool verb = false, bool shortRoot = false) {
  for (Base& b : out)
    if (b.word == s) {
      if (cost < b.cost) b.verb = verb, b.shortRoot = shortRoot;
      b.cost = std::min(b.cost, cost);
      return;
    }
  out.push_back({std::move(s), cost, verb, shortRoot});
}

// An ending of one character is often part of a word; a longer one seldom.
// The poetic dative রে is as rare as a one-character ending is loose
// (শিকারে is শিকার + ে before শিকা + রে).
int EndingCost(std::string_view ending) noexcept {
  static const std::string re = Canonical("রে");
  if (ending == re) return 3;
  std::size_t letters = 0;
  for (const char c : ending) letters += !ExtendsCluster(static_cast<unsigned char>(c));
  return ending.size() == 1 ? 3 : letters <= 1 ? 2 : 1;
}

// The root with its last vowel changed back: ি→ে, ু→ো, ই→এ, উ→ও; and ে→া,
// এ→আ where `lowered` (the আ of a root turns এ before the perfect's and
// the conjunctive's ে: জানা → জেনেছে, আসা → এসে) or where the root ends in
// that vowel (খে → খা). Empty when no vowel changes.
std::string ShiftVowel(std::string_view root, bool lowered) {
  std::string s(root);
  for (std::size_t i = s.size(); i-- > 0;) {
    auto& b = reinterpret_cast<unsigned char&>(s[i]);
    const unsigned char from = b;
    const bool open = lowered || i + 1 == s.size();
    if (from == bn::kSignI)
      b = bn::kSignE;
    else if (from == bn::kSignU)
      b = bn::kSignO;
    else if (from == bn::kI)
      b = bn::kE;
    else if (from == bn::kU)
      b = bn::kO;
    else if (from == bn::kSignE || from == bn::kE)
      b = !open ? from : from == bn::kSignE ? bn::kSignAa : bn::kAa;
    else
      continue;
    return b == from ? std::string() : s;
  }
  return {};
}

// The letters of a compact word: its bytes that begin a cluster.
std::size_t Letters(std::string_view word) noexcept {
  std::size_t n = 0;
  for (const char c : word) n += !ExtendsCluster(static_cast<unsigned char>(c));
  return n;
}

// Verbal nouns a root may belong to, the commonest pattern first: a root
// that ends in a consonant takes া (লিখ → লেখা), less often the causative
// ানো; a root of one letter and a vowel takes ওয়া (খা → খাওয়া, দে → দেওয়া);
// a longer root that ends in া, ি or ে is the stem of a causative (বাজা →
// বাজানো, ঘুমি → ঘুমানো). The spoken language's vowel change of the root
// (লিখ → লেখা) is likelier than none (লিখা). A root of one letter is the
// less likely reading of a form that a longer root explains too (বেলে: বেল +
// ে before বে + লে).
void VerbalNouns(std::string_view root, int cost, std::vector<Base>& out, bool lowered = false) {
  static const std::string aa = Canonical("া"), owa = Canonical("ওয়া"), ya = Canonical("য়া"), no = Canonical("নো"),
                           ano = Canonical("ানো");
  if (!Usable(root)) return;
  const std::string shifted = ShiftVowel(root, lowered);
  // A root that ends in য় is an ending's glide (দিয়েছে is দি + য়েছে), not a longer root.
  const bool shortRoot = Letters(root) == 1 || static_cast<unsigned char>(root.back()) == bn::kYya;
  const int oneLetter = Letters(root) == 1 ? 1 : 0;
  for (int pass = 0; pass < 2; ++pass) {
    const std::string r = pass == 0 ? shifted : std::string(root);
    if (r.empty()) continue;
    const int c = cost + oneLetter + (pass == 0 || shifted.empty() ? 0 : 1);
    const auto end = static_cast<unsigned char>(r.back());
    if (IsBengaliConsonant(end) && r.size() == 1) {
      // A root of one consonant: হ → হওয়া, ক → কওয়া.
      Add(out, r + owa, c, true, shortRoot);
      Add(out, r + aa, c + 1, true, shortRoot);
    } else if (IsBengaliConsonant(end)) {
      Add(out, r + aa, c, true, shortRoot);
      Add(out, r + ano, c + 2, true, shortRoot);
    } else if (Letters(r) == 1) {
      Add(out, r + owa, c, true, shortRoot);
      Add(out, r + ya, c + 1, true, shortRoot);
    } else if (end == bn::kSignAa) {
      Add(out, r + no, c + 1, true, shortRoot);
    } else if (end == bn::kSignI || end == bn::kSignE) {
      Add(out, r.substr(0, r.size() - 1) + ano, c + 1, true, shortRoot);
    }
  }
}

void StripNoun(std::string_view form, int depth, int cost, std::vector<Base>& out) {
  if (depth == 0) return;
  for (const std::string& e : NounEndings()) {
    if (!EndsWith(form, e)) continue;
    const std::string_view stem = form.substr(0, form.size() - e.size());
    if (!Usable(stem)) continue;
    const int c = cost + EndingCost(e);
    Add(out, std::string(stem), c);
    StripNoun(stem, depth - 1, c, out);
  }
}

}  // namespace

std::vector<BaseCandidate> RankedBases(std::string_view form) {
  std::vector<Base> bases;
  StripNoun(form, 3, 0, bases);
  static const std::string ge = Canonical("গে"), gi = Canonical("গি"), jaowa = Canonical("যাওয়া"),
                           chha = Canonical("ছ"), anor = Canonical("ানোর"), ano = Canonical("ানো");
  // The form may be a bare root (the familiar imperative: লেখ, খা, দে); a
  // longer one that ends in a vowel sign is an ending's, not a root's.
  if (!form.empty() && (IsBengaliConsonant(static_cast<unsigned char>(form.back())) || Letters(form) == 1))
    VerbalNouns(form, 2, bases);
  for (const std::string& e : VerbEndings()) {
    if (!EndsWith(form, e)) continue;
    const std::string_view root = form.substr(0, form.size() - e.size());
    if (root == ge || root == gi) Add(bases, jaowa, 1, true);
    // The genitive of a causative's verbal noun (উঠানোর → উঠানো), not of its
    // plain verb; after a root of two letters or more, the spoken language's
    // িয়ে and its perfect are the causative's (পাঠিয়ে → পাঠানো, not পাঠা).
    if (e == anor) Add(bases, std::string(root) + ano, 0, true);
    if (e.size() > 2 && static_cast<unsigned char>(e[0]) == bn::kSignI &&
        static_cast<unsigned char>(e[1]) == bn::kYya && static_cast<unsigned char>(e[2]) == bn::kSignE &&
        Usable(root) && Letters(root) >= 2 && IsBengaliConsonant(static_cast<unsigned char>(root.back()))) {
      Add(bases, std::string(root) + ano, EndingCost(e) - 1, true);
      // with the root's vowel as the verbal noun has it: এগিয়ে → আগানো, শুনিয়ে → শোনানো
      if (const std::string shifted = ShiftVowel(root, true); !shifted.empty())
        Add(bases, shifted + ano, EndingCost(e) - 1, true);
    }
    // The continuous in ছ follows a consonant (লিখছে); after a vowel it is
    // চ্ছ (খাচ্ছে), and লিখে + ছে is the perfect লিখেছে.
    if (e.starts_with(chha) && !root.empty() && !IsBengaliConsonant(static_cast<unsigned char>(root.back()))) continue;
    VerbalNouns(root, EndingCost(e), bases, static_cast<unsigned char>(e[0]) == bn::kSignE);
  }
  // Likeliest first; of equal cost, the longer base (less taken off).
  std::stable_sort(bases.begin(), bases.end(), [](const Base& a, const Base& b) {
    return a.cost != b.cost ? a.cost < b.cost : a.word.size() > b.word.size();
  });
  std::erase_if(bases, [&](const Base& b) { return b.word == form; });
  return bases;
}

std::vector<std::string> BaseCandidates(std::string_view form) {
  std::vector<std::string> out;
  for (BaseCandidate& b : RankedBases(form)) out.push_back(std::move(b.word));
  return out;
}

}  // namespace quillmere::find
