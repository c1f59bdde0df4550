// The distances and sound keys the suggestion engine ranks by, each on its
// own.
#include <array>
#include <gtest/gtest.h>
#include <string>

#include "find/Distance.h"
#include "find/Latin.h"
#include "find/Script.h"

namespace quillmere::find {
namespace {

const std::array<unsigned char, 256>& Same() {
  static const std::array<unsigned char, 256> same = [] {
    std::array<unsigned char, 256> f{};
    for (int c = 0; c < 256; ++c) f[c] = static_cast<unsigned char>(c);
    return f;
  }();
  return same;
}

TEST(PatternDistance, IsLevenshteinUpToTheLimit) {
  struct Case {
    const char* pattern;
    const char* text;
    int limit;
    int distance;  // -1: above the limit
  } cases[] = {
      {"abc", "abc", 3, 0}, {"kitten", "sitting", 5, 3}, {"abc", "acb", 5, 2},  // no transpositions
      {"abc", "", 5, 3},    {"", "abc", 5, 3},           {"abcdef", "uvwxyz", 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    const int got = PatternDistance(c.pattern, Same())(c.text, c.limit);
    if (c.distance < 0) {
      EXPECT_GT(got, c.limit);
    } else {
      EXPECT_EQ(got, c.distance);
    }
  }
}

TEST(PatternDistance, ComparesBytesThroughTheFoldAndTakesAFullPattern) {
  std::array<unsigned char, 256> fold = Same();
  fold['b'] = 'a';
  EXPECT_EQ(PatternDistance("aaa", fold)("bab", 3), 0);
  const std::string longest(PatternDistance::kMaxPattern, 'x');
  std::string one = longest;
  one[40] = 'y';
  EXPECT_EQ(PatternDistance(longest, Same())(longest, 3), 0);
  EXPECT_EQ(PatternDistance(longest, Same())(one, 3), 1);
  EXPECT_EQ(PatternDistance(longest, Same())(longest + "zz", 3), 2);
}

// Weights in tenths, from the cheapest change of a cluster to the dearest.
TEST(ClusterDistance, WeighsAClusterByHowMuchOfItChanged) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  } cases[] = {
      {"কলা", "কলা", 0},   {"সকাল", "শকাল", 3},  // another letter of the same sound
      {"বড়", "বড", 4},                           // the nukta
      {"কলা", "কলি", 7},                         // the vowel sign
      {"কলা", "কথা", 10},                        // another letter
      {"কলা", "কলাম", 10},                       // a cluster more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(ClusterDistance(Canonical(c.a), Canonical(c.b), 100), c.distance);
  }
  EXPECT_GT(ClusterDistance(Canonical("কলা"), Canonical("মাছ"), 5), 5);
  EXPECT_EQ(ClusterCount(Canonical("কলাম")), 3u);
  EXPECT_TRUE(SameSoundWord(Canonical("সকাল"), Canonical("শকাল")));
  EXPECT_FALSE(SameSoundWord(Canonical("কলা"), Canonical("কলি")));
}

TEST(SoundKeys, TypingVariationsMeet) {
  // The variations the typing key accepts give one key.
  const char* same[][2] = {
      {"bhasha", "bhasa"}, {"phul", "ful"}, {"pagol", "paggol"}, {"Bhāṣā", "bhasa"}, {"jol", "zol"},
  };
  for (const auto& s : same) {
    SCOPED_TRACE(std::string(s[0]) + " / " + s[1]);
    EXPECT_EQ(LatinSoundKey(s[0]), LatinSoundKey(s[1]));
  }
  EXPECT_EQ(LatinSoundKey("123 ..."), "");
  EXPECT_EQ(LatinLetters("Bhāṣā 1"), "bhasa");
  // Typed and spoken forms of one word meet in the loose key.
  EXPECT_EQ(LooseSoundKey(LatinSoundKey("jol")), LooseSoundKey(SpokenSoundKey(Canonical("জল"))));
  EXPECT_EQ(LooseSoundKey(LatinSoundKey("kolom")), LooseSoundKey(LetterSoundKey(Canonical("কলম"))));
}

TEST(SoundDistance, WeighsAChangeByItsClass) {
  const std::string k = LatinSoundKey("kotha");
  EXPECT_EQ(SoundDistance(k, k, 10), 0);
  EXPECT_EQ(SoundDistance(LatinSoundKey("khata"), LatinSoundKey("kata"), 10), 3);  // an aspirate for its plain
  EXPECT_EQ(SoundDistance(LatinSoundKey("mati"), LatinSoundKey("mate"), 10), 7);   // another vowel
  EXPECT_EQ(SoundDistance(LatinSoundKey("mati"), LatinSoundKey("mali"), 10), 10);  // another consonant
  EXPECT_GT(SoundDistance(LatinSoundKey("mati"), LatinSoundKey("bokul"), 5), 5);
}

}  // namespace
}  // namespace quillmere::find
