/*
 * Checks how words are picked out of selected text. FirstWord gives the first word; SelectedWords
 * gives the words up to a limit, less English function words. Both refuse text that is not valid
 * UTF-8 or is longer than kMaxSelectedText bytes. A refusal looks the same as finding no word: no
 * value from the first, an empty list from the second.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "core/handover/SelectedWord.h"
#include "tests/support/CaseName.h"

using namespace quillmere::handover;

using namespace std::string_literals;

namespace quillmere {
namespace {

struct WordCase {
  const char* name;
  std::string text;
  std::optional<std::string> word;
};

class FirstWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(FirstWordTest, TrimsToTheFirstWordOrGivesNothing) {
  const auto word = FirstWord(GetParam().text);
  EXPECT_EQ(word ? std::optional<std::string>(*word) : std::nullopt, GetParam().word);
}

// Seven bytes over the limit: two letters of three bytes each and a space, then kMaxSelectedText
// more.
const std::string kLarge = "জল " + std::string(kMaxSelectedText, 'a');

// The text after the word matters too: a bad byte behind a complete first word still gives
// nothing, and so does U+FFFD, although it is valid UTF-8. A text of exactly the limit is
// accepted: 6 bytes of word and kMaxSelectedText - 6 spaces.
INSTANTIATE_TEST_SUITE_P(
    Selections, FirstWordTest,
    ::testing::Values(
        WordCase{"OneWord", "জল", "জল"}, WordCase{"Sentence", "জল খুব ঠান্ডা।", "জল"},
        WordCase{"SpacesAndPunctuationAround", "\n\t «জল», ", "জল"}, WordCase{"DandaEndsAWord", "জল।পানি", "জল"},
        WordCase{"NoBreakSpaceEndsAWord", "জল\u00A0পানি", "জল"},
        WordCase{"ZeroWidthSpaceEndsAWord", "জল\u200Bপানি", "জল"},
        WordCase{"JoinersStayInside", "র\u200D্যাব", "র\u200D্যাব"},
        WordCase{"VowelSignsAndViramaStayInside", "ক্ষমা!", "ক্ষমা"},
        WordCase{"HyphenInsideStays", "-বাংলা-ইংরেজি- অভিধান", "বাংলা-ইংরেজি"},
        WordCase{"ApostropheInsideStays", "'don't'", "don't"}, WordCase{"DigitsAreWords", "(১২৩)", "১২৩"},
        WordCase{"CurlyQuotesAndDashes", "\u201C\u2014water\u2014\u201D", "water"},
        WordCase{"ByteOrderMarkFirst", "\uFEFFজল", "জল"}, WordCase{"Empty", "", std::nullopt},
        WordCase{"OnlyPunctuation", " ... -- ।", std::nullopt}, WordCase{"InvalidByte", "জল \xFF", std::nullopt},
        WordCase{"CutCharacter", "জ\xE0\xA6", std::nullopt}, WordCase{"Overlong", "\xC0\xAF", std::nullopt},
        WordCase{"Surrogate", "\xED\xA0\x80", std::nullopt}, WordCase{"ReplacementCharacter", "জল\uFFFD", std::nullopt},
        WordCase{"NulIsASeparator", "জল\0পানি"s, "জল"},
        WordCase{"LargestAllowed", "জল" + std::string(kMaxSelectedText - 6, ' '), "জল"},
        WordCase{"TooLarge", kLarge, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct WordsCase {
  const char* name;
  std::string text;
  std::vector<std::string> words;
};

class SelectedWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(SelectedWordsTest, GivesTheWordsWithoutEnglishFunctionWords) {
  const std::vector<std::string_view> got = SelectedWords(GetParam().text, 12);
  // The result holds views, so they are copied into strings to compare with the expected words.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), GetParam().words);
}

// "The river is wide." loses two words, but "of the" is kept because dropping both would leave
// nothing. Thirteen letters go in and the limit of 12 cuts off the last.
INSTANTIATE_TEST_SUITE_P(Selections, SelectedWordsTest,
                         ::testing::Values(WordsCase{"BengaliSentence", "আমি বইগুলো পড়েছি।", {"আমি", "বইগুলো", "পড়েছি"}},
                                           WordsCase{
                                               "EnglishFunctionWordsLeftOut", "The river is wide.", {"river", "wide"}},
                                           WordsCase{"OnlyFunctionWordsKept", "of the", {"of", "the"}},
                                           WordsCase{"AtMostTwelve",
                                                     "ক খ গ ঘ ঙ চ ছ জ ঝ ঞ ট ঠ ড",
                                                     {"ক", "খ", "গ", "ঘ", "ঙ", "চ", "ছ", "জ", "ঝ", "ঞ", "ট", "ঠ"}},
                                           WordsCase{"InvalidAnywhere", "জল পানি \xFF", {}},
                                           WordsCase{"TooLarge", kLarge, {}}, WordsCase{"NoWord", " ... ", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere
