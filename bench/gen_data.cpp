// quillmere_gen: writes a large random dictionary file for benchmarks.
//
// Each line is "<bengali headword> [ <romanisation> ]  <english description>\r\n".
// A third of the headwords come from the hunspell-bn word list, the others are
// built from Bengali syllables, so that most headwords of a large file are
// distinct, as in a real dictionary; description words come from wamerican.
// Output depends only on the seed, the line count and the lists.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kDefaultBn = "/usr/share/hunspell/bn_BD.dic";
constexpr const char* kDefaultEn = "/usr/share/dict/american-english";

void print_usage(std::FILE* f) {
  std::fputs(
      "usage: quillmere_gen --lines N [--seed S] [--out FILE] [--bn PATH] [--en PATH]\n"
      "\n"
      "Writes N random dictionary lines (\"headword [ pron ]  description\", CR LF).\n"
      "\n"
      "  --lines N    number of lines to write (required)\n"
      "  --seed S     random seed (default 1)\n"
      "  --out FILE   output file (default standard output)\n"
      "  --bn PATH    Bengali word list (default /usr/share/hunspell/bn_BD.dic)\n"
      "  --en PATH    English word list (default /usr/share/dict/american-english)\n"
      "  --help       show this help\n",
      f);
}

// Reads in binary, so that CR bytes reach for_each_line unchanged. After a read error `out` holds
// the part read so far and the result is false.
bool read_file(const char* path, std::string& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out.clear();
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Splits on LF; drops one trailing CR per line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // A last line without LF is still passed on, and a final LF adds no empty line: "a\nb" and
  // "a\nb\n" both give a and b. Empty lines in between do reach f, so the callers skip them. Each
  // view points into `text` and lives no longer than it.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    pos = nl + 1;
  }
}

// Decodes well-formed UTF-8 into code points; false on any malformed sequence.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t len;
    // The lead byte gives the length and the top bits. 0xC0 and 0xC1 could only begin overlong
    // forms of ASCII, and bytes above 0xF4 would pass U+10FFFF; they end in the last branch
    // together with stray continuation bytes.
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1F;
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0F;
      len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07;
      len = 4;
    } else
      return false;
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses what the lead byte alone cannot: overlong forms, surrogates and values above
    // U+10FFFF. Two-byte sequences need no test, as 0xC2 already gives at least U+0080.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

// Romanisation table for U+0980..U+09FF.
enum class Kind : std::uint8_t { None, Vowel, Consonant, Sign, Mark, Virama, Nukta };

// The default value stands for a character without a romanisation; romanise drops it by its kind
// None.
struct Roman {
  Kind kind = Kind::None;
  const char* latin = "";
};

// Indexed by code point minus 0x980 and filled at compile time, since kRoman is constexpr: an
// index outside the array stops the build. Slots that are not set keep kind None.
struct RomanTable {
  Roman t[0x80];
  constexpr RomanTable() : t{} {
    auto set = [this](char32_t cp, Kind k, const char* s) { t[cp - 0x980] = Roman{k, s}; };
    set(0x981, Kind::Mark, "n");   // candrabindu
    set(0x982, Kind::Mark, "ng");  // anusvara
    set(0x983, Kind::Mark, "h");   // visarga
    set(0x985, Kind::Vowel, "o");
    set(0x986, Kind::Vowel, "a");
    set(0x987, Kind::Vowel, "i");
    set(0x988, Kind::Vowel, "i");
    set(0x989, Kind::Vowel, "u");
    set(0x98A, Kind::Vowel, "u");
    set(0x98B, Kind::Vowel, "ri");
    set(0x98C, Kind::Vowel, "li");
    set(0x98F, Kind::Vowel, "e");
    set(0x990, Kind::Vowel, "oi");
    set(0x993, Kind::Vowel, "o");
    set(0x994, Kind::Vowel, "ou");
    set(0x995, Kind::Consonant, "k");
    set(0x996, Kind::Consonant, "kh");
    set(0x997, Kind::Consonant, "g");
    set(0x998, Kind::Consonant, "gh");
    set(0x999, Kind::Consonant, "ng");
    set(0x99A, Kind::Consonant, "ch");
    set(0x99B, Kind::Consonant, "chh");
    set(0x99C, Kind::Consonant, "j");
    set(0x99D, Kind::Consonant, "jh");
    set(0x99E, Kind::Consonant, "n");
    set(0x99F, Kind::Consonant, "t");
    set(0x9A0, Kind::Consonant, "th");
    set(0x9A1, Kind::Consonant, "d");
    set(0x9A2, Kind::Consonant, "dh");
    set(0x9A3, Kind::Consonant, "n");
    set(0x9A4, Kind::Consonant, "t");
    set(0x9A5, Kind::Consonant, "th");
    set(0x9A6, Kind::Consonant, "d");
    set(0x9A7, Kind::Consonant, "dh");
    set(0x9A8, Kind::Consonant, "n");
    set(0x9AA, Kind::Consonant, "p");
    set(0x9AB, Kind::Consonant, "ph");
    set(0x9AC, Kind::Consonant, "b");
    set(0x9AD, Kind::Consonant, "bh");
    set(0x9AE, Kind::Consonant, "m");
    set(0x9AF, Kind::Consonant, "j");
    set(0x9B0, Kind::Consonant, "r");
    set(0x9B2, Kind::Consonant, "l");
    set(0x9B6, Kind::Consonant, "sh");
    set(0x9B7, Kind::Consonant, "sh");
    set(0x9B8, Kind::Consonant, "s");
    set(0x9B9, Kind::Consonant, "h");
    set(0x9BC, Kind::Nukta, "");
    set(0x9BE, Kind::Sign, "a");
    set(0x9BF, Kind::Sign, "i");
    set(0x9C0, Kind::Sign, "i");
    set(0x9C1, Kind::Sign, "u");
    set(0x9C2, Kind::Sign, "u");
    set(0x9C3, Kind::Sign, "ri");
    set(0x9C4, Kind::Sign, "ri");
    set(0x9C7, Kind::Sign, "e");
    set(0x9C8, Kind::Sign, "oi");
    set(0x9CB, Kind::Sign, "o");
    set(0x9CC, Kind::Sign, "ou");
    set(0x9CD, Kind::Virama, "");
    set(0x9CE, Kind::Mark, "t");  // khanda ta: never takes a vowel
    set(0x9D7, Kind::Sign, "");   // au length mark
    set(0x9DC, Kind::Consonant, "r");
    set(0x9DD, Kind::Consonant, "rh");
    set(0x9DF, Kind::Consonant, "y");
    set(0x9E0, Kind::Vowel, "ri");
    set(0x9E1, Kind::Vowel, "li");
    set(0x9E2, Kind::Sign, "li");
    set(0x9E3, Kind::Sign, "li");
    set(0x9F0, Kind::Consonant, "r");
    set(0x9F1, Kind::Consonant, "w");
  }
  // Gives a reference to the table's own entry, not a copy, because romanise keeps pointers to
  // entries and compares their addresses.
  const Roman& operator[](char32_t cp) const {
    static constexpr Roman none{};
    return (cp >= 0x980 && cp <= 0x9FF) ? t[cp - 0x980] : none;
  }
};

constexpr RomanTable kRoman;

// Rough phonetic romanisation: consonants carry an inherent 'o' unless followed
// by a vowel or hasanta; a word-final single consonant drops it.
// Characters outside the table (ZWNJ, digits, ...) are ignored.
void romanise(const std::vector<char32_t>& cps, std::string& out) {
  out.clear();
  // Gathers the entries that count first, so that a nukta or ZWNJ between a consonant and its
  // vowel sign does not hide the sign. The virama stays in although it has no Latin text, since it
  // suppresses the inherent vowel.
  std::vector<const Roman*> rs;
  rs.reserve(cps.size());
  for (char32_t cp : cps) {
    const Roman& r = kRoman[cp];
    if (r.kind != Kind::None && r.kind != Kind::Nukta) rs.push_back(&r);
  }
  for (std::size_t i = 0; i < rs.size(); ++i) {
    const Roman& r = *rs[i];
    // The letter is recognised by its entry's address because its text will not do: U+099C is "j"
    // as well, but does not become "y" after a virama.
    bool after_virama = i >= 1 && rs[i - 1]->kind == Kind::Virama;
    if (after_virama && &r == &kRoman[0x9AF])
      out += 'y';  // ya-phala
    else
      out += r.latin;
    if (r.kind != Kind::Consonant) continue;
    // U+0995 U+09B2 U+09AE gives "kolom": the first two consonants are followed by a consonant and
    // take 'o', the last one takes none. A following mark also leaves the 'o' in place, so U+0995
    // U+0982 gives "kong".
    if (i + 1 < rs.size()) {
      Kind next = rs[i + 1]->kind;
      if (next != Kind::Sign && next != Kind::Virama && next != Kind::Vowel) out += 'o';
    } else {
      // The exceptions at the end of a word: a conjunct keeps its vowel, as in "kormo" for U+0995
      // U+09B0 U+09CD U+09AE, and so does a word of one consonant, "ko".
      if (after_virama || rs.size() == 1) out += 'o';
    }
  }
}

// A string_view-like slice into one of the word blobs; stable across growth.
struct Slice {
  // An offset survives the reallocation of a growing blob, where a pointer would not. The blob
  // must stay below 4 GiB for it to fit.
  std::uint32_t off;
  std::uint32_t len;
};

// word[i] and pron[i] belong to the same headword: load_bn adds them in pairs and Generator::line
// reads both with one index.
struct BnWords {
  std::string text;   // headwords
  std::string roman;  // romanisations
  std::vector<Slice> word, pron;
};

// The slices all point into `text`. Each one in shortw is in common too, so short words can be
// drawn from either pool.
struct EnWords {
  std::string text;
  std::vector<Slice> shortw;  // lower-case, up to 4 letters
  std::vector<Slice> common;  // lower-case
  std::vector<Slice> proper;  // capitalised
};

// Returns false only when the file cannot be read; a list without a usable word still gives true,
// and main tests for that.
bool load_bn(const char* path, BnWords& bn) {
  std::string raw;
  if (!read_file(path, raw)) return false;
  std::vector<char32_t> cps;
  std::string rom;
  bool first = true;
  for_each_line(raw, [&](std::string_view line) {
    if (first) {  // count line
      first = false;
      // A hunspell list begins with its word count. The line is dropped only when it is made of
      // digits and blanks, so a plain list without a count keeps its first word.
      if (!line.empty() && line.find_first_not_of("0123456789 \t") == std::string_view::npos) return;
    }
    // In a hunspell list the affix flags follow a slash; only the word before it is kept.
    if (auto slash = line.find('/'); slash != std::string_view::npos) line = line.substr(0, slash);
    if (line.empty()) return;
    // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so this never hits the
    // inside of a Bengali letter, only real ASCII, which could break the line format.
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x80) return;  // also rejects [ ] CR LF
    if (!decode_utf8(line, cps)) return;
    romanise(cps, rom);
    // A word of characters the table ignores, such as another script's, would leave the brackets
    // empty.
    if (rom.empty()) return;
    // The slice is taken before the append, while the blob's size is still the offset where the
    // word will start.
    bn.word.push_back({static_cast<std::uint32_t>(bn.text.size()), static_cast<std::uint32_t>(line.size())});
    bn.text.append(line);
    bn.pron.push_back({static_cast<std::uint32_t>(bn.roman.size()), static_cast<std::uint32_t>(rom.size())});
    bn.roman.append(rom);
  });
  return true;
}

bool load_en(const char* path, EnWords& en) {
  std::string raw;
  if (!read_file(path, raw)) return false;
  for_each_line(raw, [&](std::string_view line) {
    if (line.empty()) return;
    for (char c : line) {
      auto b = static_cast<unsigned char>(c);
      // Keeps printable ASCII only; the apostrophe is excluded too, which drops possessives such
      // as "dog's".
      if (b <= 0x20 || b >= 0x7F || c == '\'') return;
    }
    Slice s{static_cast<std::uint32_t>(en.text.size()), static_cast<std::uint32_t>(line.size())};
    en.text.append(line);
    if (line[0] >= 'A' && line[0] <= 'Z') {
      en.proper.push_back(s);
    } else {
      en.common.push_back(s);
      // Added besides common, not instead of it.
      if (line.size() <= 4) en.shortw.push_back(s);
    }
  });
  return true;
}

// Deterministic across standard libraries: only the raw engine output is used.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : eng_(seed) {}
  // Uniform in [0, n) for n < 2^32 (multiply-shift on the high 32 bits).
  std::uint32_t below(std::uint32_t n) {
    // Both factors are below 2^32, so the product fits in 64 bits. With n = 6 and hi = 0x80000000
    // the result is 3. With n = 0 it is 0, which is no valid index into an empty list.
    std::uint64_t hi = eng_() >> 32;
    return static_cast<std::uint32_t>((hi * n) >> 32);
  }
  // True with probability num/den.
  bool chance(std::uint32_t num, std::uint32_t den) { return below(den) < num; }

 private:
  // Each draw takes one output of this engine, so adding, removing or reordering a draw changes
  // everything after it for the same seed.
  std::mt19937_64 eng_;
};

// Gathers lines in memory and writes them about 1 MiB at a time. It neither flushes on destruction
// nor closes the file: the caller must call flush() after the last line, or the remainder is lost.
class Output {
 public:
  // The extra 4096 bytes take the line that crosses kCap, so the buffer normally need not grow.
  explicit Output(std::FILE* f) : f_(f) { buf_.reserve(kCap + 4096); }
  std::string& buf() { return buf_; }
  bool maybe_flush() { return buf_.size() >= kCap ? flush() : true; }
  bool flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) return false;
    buf_.clear();
    return true;
  }

 private:
  static constexpr std::size_t kCap = 1 << 20;
  std::FILE* f_;
  std::string buf_;
};

// Holds references to the word lists, which must outlive it. It draws from them without testing
// for emptiness, so there must be at least one Bengali and one English word.
class Generator {
 public:
  Generator(const BnWords& bn, const EnWords& en, std::uint64_t seed) : bn_(bn), en_(en), rng_(seed) {}

  void line(std::string& out) {
    if (rng_.chance(1, 3)) {
      // One index serves both lists, which keeps the headword and its romanisation together.
      std::uint32_t h = rng_.below(static_cast<std::uint32_t>(bn_.word.size()));
      append(out, bn_.text, bn_.word[h]);
      out += " [ ";
      append(out, bn_.roman, bn_.pron[h]);
    } else {
      syllable_word(word_);
      encode_utf8(word_, out);
      romanise(word_, roman_);
      out += " [ ";
      out += roman_;
    }
    out += " ]  ";
    description(out);
    out += "\r\n";
  }

 private:
  static void append(std::string& out, const std::string& blob, Slice s) { out.append(blob, s.off, s.len); }

  // `v` must not be empty.
  Slice pick(const std::vector<Slice>& v) { return v[rng_.below(static_cast<std::uint32_t>(v.size()))]; }

  void english_word(std::string& out) {
    const std::vector<Slice>* pool = &en_.common;
    // About 2% of the words are capitalised, and the rest are split evenly between the short pool
    // and the common one. An empty pool is passed over without a draw, and the last branch lets a
    // list of capitalised words alone work.
    if (!en_.proper.empty() && rng_.chance(1, 50))
      pool = &en_.proper;
    else if (!en_.shortw.empty() && rng_.chance(1, 2))
      pool = &en_.shortw;
    else if (en_.common.empty())
      pool = en_.shortw.empty() ? &en_.proper : &en_.shortw;
    append(out, en_.text, pick(*pool));
  }

  void description(std::string& out) {
    std::uint32_t words = 8 + rng_.below(13);  // 8..20
    // About one line in 20 mentions one to three Bengali words.
    std::uint32_t bengali = rng_.chance(1, 20) ? 1 + rng_.below(3) : 0;
    // Fixed before the loop, because `bengali` counts down in it.
    std::uint32_t total = words + bengali;
    // `out` already holds the headword and often earlier lines, so the description's first letter
    // has to be found by its position.
    std::size_t start = out.size();
    for (std::uint32_t i = 0; i < total; ++i) {
      if (i > 0) out += ' ';
      // Spread the Bengali words randomly among the English ones.
      if (bengali > 0 && rng_.below(total - i) < bengali) {
        // The chance is the Bengali words left over the places left. With 2 among 10 places the
        // first has 2 in 10; if both are still due at the last two, below(2) < 2 always holds, so
        // exactly the number drawn gets placed.
        --bengali;
        append(out, bn_.text, pick(bn_.word));
      } else {
        english_word(out);
      }
      // A comma follows 6% of the words and a semicolon 2%, but never the last word.
      if (i + 1 < total) {
        std::uint32_t p = rng_.below(100);
        if (p < 6)
          out += ',';
        else if (p < 8)
          out += ';';
      }
    }
    // The range test leaves a Bengali first word alone, whose first byte is no ASCII letter.
    if (rng_.chance(1, 4) && out[start] >= 'a' && out[start] <= 'z')
      out[start] = static_cast<char>(out[start] - 'a' + 'A');
  }

  // A word of two to four syllables: a consonant or a conjunct (sometimes
  // an independent vowel first) with a vowel sign or the inherent vowel, now
  // and then a final candrabindu, anusvara or khanda ta.
  void syllable_word(std::vector<char32_t>& w) {
    // The last eight repeat letters from above, which doubles their chance to 2 in 40.
    static constexpr char32_t kConsonants[] = {0x995, 0x996, 0x997, 0x998, 0x99A, 0x99B, 0x99C, 0x99D, 0x99F, 0x9A0,
                                               0x9A1, 0x9A2, 0x9A3, 0x9A4, 0x9A5, 0x9A6, 0x9A7, 0x9A8, 0x9AA, 0x9AB,
                                               0x9AC, 0x9AD, 0x9AE, 0x9AF, 0x9B0, 0x9B2, 0x9B6, 0x9B7, 0x9B8, 0x9B9,
                                               0x9DC, 0x9DF, 0x995, 0x9A4, 0x9A8, 0x9AE, 0x9B0, 0x9B2, 0x9B8, 0x9AC};
    // 0 means no sign, so 3 syllables in 16 keep the inherent vowel; the signs listed twice come
    // up twice as often.
    static constexpr char32_t kSigns[] = {0,     0,     0,     0x9BE, 0x9BE, 0x9BF, 0x9BF, 0x9C0,
                                          0x9C1, 0x9C2, 0x9C7, 0x9C7, 0x9C8, 0x9CB, 0x9CC, 0x9C3};
    static constexpr char32_t kVowels[] = {0x985, 0x986, 0x987, 0x989, 0x98F, 0x993};
    static constexpr char32_t kSecond[] = {0x9B0, 0x9AF, 0x9AC, 0x9A4, 0x9B2, 0x9AE};  // of a conjunct
    static constexpr char32_t kEnds[] = {0x981, 0x982, 0x9CE};
    // Takes the array by reference, so that std::size still knows its length.
    const auto pick = [this](const auto& table) {
      return table[rng_.below(static_cast<std::uint32_t>(std::size(table)))];
    };
    w.clear();
    const std::uint32_t r = rng_.below(10);
    // Two syllables in 20% of the words, three in 50% and four in 30%.
    const std::uint32_t syllables = r < 2 ? 2 : r < 7 ? 3 : 4;
    if (rng_.chance(1, 8)) w.push_back(pick(kVowels));
    for (std::uint32_t i = 0; i < syllables; ++i) {
      w.push_back(pick(kConsonants));
      // The virama goes between the two consonants and the vowel sign after both, the order in
      // which Unicode stores a conjunct. The first syllable never has one.
      if (i > 0 && rng_.chance(1, 7)) {
        w.push_back(0x9CD);
        w.push_back(pick(kSecond));
      }
      if (const char32_t sign = pick(kSigns)) w.push_back(sign);
    }
    if (rng_.chance(1, 12)) w.push_back(pick(kEnds));
  }

  static void encode_utf8(const std::vector<char32_t>& w, std::string& out) {
    // Three bytes are right only for that range; a table entry below U+0800 would need a shorter
    // form. U+09BE becomes E0 A6 BE.
    for (const char32_t cp : w) {  // all within U+0800..U+FFFF
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  const BnWords& bn_;
  const EnWords& en_;
  Rng rng_;
  // Working space of line(), kept between calls so that its memory is reused.
  std::vector<char32_t> word_;
  std::string roman_;
};

template <class T>
bool parse_uint(const char* s, T& v) {
  // The whole text must be a number: "12k" fails because parsing stops before the end, and a sign,
  // a leading blank, an empty text or a value too large for T fails as well. `v` is then left
  // unchanged.
  const char* end = s + std::strlen(s);
  auto [p, ec] = std::from_chars(s, end, v);
  return ec == std::errc() && p == end && p != s;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t lines = 0;
  // Needed beside the count because 0 is a valid one and gives an empty file.
  bool have_lines = false;
  std::uint64_t seed = 1;
  const char* out_path = nullptr;
  const char* bn_path = kDefaultBn;
  const char* en_path = kDefaultEn;

  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      print_usage(stdout);
      return 0;
    }
    // Tested before the value is looked for, so an unknown last argument is reported as unknown
    // and not as lacking a value. It also leaves --en as the only option for the final else below.
    if (a != "--lines" && a != "--seed" && a != "--out" && a != "--bn" && a != "--en") {
      std::fprintf(stderr, "quillmere_gen: unknown argument '%s'\n", argv[i]);
      print_usage(stderr);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quillmere_gen: %s needs a value\n", argv[i]);
      return 2;
    }
    // The value is taken as it stands, even when it begins with dashes.
    const char* v = argv[++i];
    if (a == "--lines") {
      if (!parse_uint(v, lines)) {
        std::fprintf(stderr, "quillmere_gen: invalid --lines value '%s'\n", v);
        return 2;
      }
      have_lines = true;
    } else if (a == "--seed") {
      if (!parse_uint(v, seed)) {
        std::fprintf(stderr, "quillmere_gen: invalid --seed value '%s'\n", v);
        return 2;
      }
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--bn") {
      bn_path = v;
    } else {
      en_path = v;
    }
  }
  if (!have_lines) {
    std::fputs("quillmere_gen: --lines is required\n", stderr);
    print_usage(stderr);
    return 2;
  }

  // Both lists are read and tested before the output is opened, since opening it empties an
  // existing file.
  BnWords bn;
  if (!load_bn(bn_path, bn)) {
    std::fprintf(stderr, "quillmere_gen: cannot read Bengali word list %s: %s\n", bn_path, std::strerror(errno));
    return 1;
  }
  if (bn.word.empty()) {
    std::fprintf(stderr, "quillmere_gen: no usable words in Bengali word list %s\n", bn_path);
    return 1;
  }
  EnWords en;
  if (!load_en(en_path, en)) {
    std::fprintf(stderr, "quillmere_gen: cannot read English word list %s: %s\n", en_path, std::strerror(errno));
    return 1;
  }
  if (en.common.empty() && en.shortw.empty() && en.proper.empty()) {
    std::fprintf(stderr, "quillmere_gen: no usable words in English word list %s\n", en_path);
    return 1;
  }

  std::FILE* f = stdout;
  if (out_path) {
    f = std::fopen(out_path, "wb");
    if (!f) {
      std::fprintf(stderr, "quillmere_gen: cannot open %s: %s\n", out_path, std::strerror(errno));
      return 1;
    }
  }

  Generator gen(bn, en, seed);
  Output out(f);
  bool ok = true;
  // Ends at the first failed write instead of generating the remaining lines.
  for (std::uint64_t n = 0; n < lines && ok; ++n) {
    gen.line(out.buf());
    ok = out.maybe_flush();
  }
  // The order matters: flush() hands the remainder to stdio, and only then can fflush pass it to
  // the system.
  ok = ok && out.flush() && std::fflush(f) == 0;
  // The file is closed even after a failure, and an error at closing counts as a failed write.
  // Standard output is only flushed.
  if (out_path && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "quillmere_gen: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
