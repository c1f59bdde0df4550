/*
 * Checks how entry lines are split into fields and how the word list built from them is searched
 * and shown. Item i of a WordList is the headword of line i, so an index found in one is used to
 * read the other. The search functions work on a controls object that holds the typed text, the
 * selection and the caret; a fake one records what they do to it. Many expected indexes refer to
 * positions in the shared kHeadwords.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/WordList.h"
#include "tests/support/CaseName.h"
#include "tests/support/FakeControls.h"

using namespace std::string_literals;

namespace quillmere {
namespace {

using testing::FakeControls;

struct HeadwordCase {
  const char* name;
  std::string line;
  std::string headword;
};

class HeadwordTest : public ::testing::TestWithParam<HeadwordCase> {};

TEST_P(HeadwordTest, IsTheTextBeforeTheFirstBracketLessOneByte) {
  EXPECT_EQ(HeadwordOf(GetParam().line), GetParam().headword);
  // The word list gives the same bytes.
  const WordList words(EntryList::FromLines(std::vector<std::string>{GetParam().line}));
  EXPECT_EQ(words[0], GetParam().headword);
}

// The byte before the first "[" is dropped whatever it is. In "ab[ x ]" the bracket is at byte 2,
// so one byte is left, "a". In the Bengali line without a space it is at byte 6, and the five
// bytes left end inside a letter. A bracket at byte 0 or 1, or none, gives an empty headword.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeadwordTest,
    ::testing::Values(HeadwordCase{"Bengali", "জল [ jol ]  water", "জল"}, HeadwordCase{"Latin", "ab [ x ]  y", "ab"},
                      HeadwordCase{"TwoSpaces", "ab  [ x ]  y", "ab "},
                      HeadwordCase{"NoSpaceCutsLastByte", "ab[ x ]  y", "a"},
                      HeadwordCase{"NoSpaceCutsUtf8", "জল[ jol ]  water", "\xE0\xA6\x9C\xE0\xA6"},
                      HeadwordCase{"Unclosed", "a [ x", "a"}, HeadwordCase{"SpaceThenBracket", " [ x ]  y", ""},
                      HeadwordCase{"BracketFirst", "[ x ]  y", ""}, HeadwordCase{"BracketSecond", "a[ x ]  y", ""},
                      HeadwordCase{"NoBracket", "water", ""}, HeadwordCase{"EmptyLine", "", ""},
                      HeadwordCase{"OnlyFirstBracketCounts", "ab [ x ]  y [ z ]", "ab"},
                      HeadwordCase{"LongerThanFourBytes", "কলকাতা [ kolkata ]  Kolkata", "কলকাতা"}),
    [](const auto& info) { return std::string(info.param.name); });

// The full separator " ]  " is looked for first, so "ab [ x ]y ]  z" gives "z" and not "y ]  z".
// Of four spaces after "]" two belong to the separator and two remain. With no closing bracket the
// description is what follows "[", and with no bracket, or one at the start, it is the whole line.
TEST(DescriptionOf, IsWhatFollowsThePronunciation) {
  const struct {
    std::string line, description;
  } cases[] = {{"জল [ jol ]  water", "water"},
               {"ab [ x ]  y [ z ]  w", "y [ z ]  w"},
               {"ab [ x ]", ""},
               {"ab [ x ]    ", "  "},
               {"ab [ x", "x"},
               {"ab [ x ]y ]  z", "z"},
               {"water", "water"},
               {"[ x ]  y", "[ x ]  y"},
               {"a]b [ x ]  y", "y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DescriptionOf(c.line), c.description);
    // The description FieldsOf finds, for a line with a headword.
    if (!HeadwordOf(c.line).empty()) {
      // Lines without a headword are left out because the two differ there: FieldsOf gives an
      // empty description, DescriptionOf the whole line.
      EXPECT_EQ(DescriptionOf(c.line), FieldsOf(c.line).description);
    }
  }
}

// The words are close misses: "ab[ x ]  y" is "a" and not "ab", "ab  [ x ]" is "ab " with its
// space, and "[ab [ x" has an empty headword that equals none of them.
TEST(HeadwordIs, AgreesWithHeadwordOf) {
  for (const std::string line :
       {"ab [ x ]  y", "ab[ x ]  y", "ab  [ x ]", "ab [", "ab", "a [ x", "abc [ x ]", "[ab [ x"})
    for (const std::string word : {"a", "ab", "ab ", "abc"}) {
      SCOPED_TRACE(line + " / " + word);
      EXPECT_EQ(HeadwordIs(line, word), HeadwordOf(line) == word);
    }
}

// A word list over these headwords, one line each.
WordList Words(const std::vector<std::string>& headwords) {
  std::vector<std::string> lines;
  // The space before "[" is the byte HeadwordOf drops, so each headword comes back exactly, even
  // an empty one.
  for (const std::string& w : headwords) lines.push_back(w + " [ p ]  d");
  return WordList(EntryList::FromLines(lines));
}

// Unsorted, with "কলম" at both 0 and 2, an empty headword at 6 and nine items in all. The case
// tables below give positions in this list, so a change of order or length changes their expected
// values.
const std::vector<std::string> kHeadwords{"কলম", "কল", "কলম", "খাতা", "Ab", "ab", "", "কলকাতা", "জল"};

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t before;  // selection before
  std::size_t after;   // selection after
};

class FindPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(FindPrefixTest, SelectsTheFirstItemThatBeginsWithTheText) {
  const WordList words = Words(kHeadwords);
  FakeControls c;
  c.text = GetParam().text;
  c.selected = GetParam().before;
  FindPrefixMatch(words, c);
  EXPECT_EQ(c.selected, GetParam().after);
  EXPECT_EQ(c.text, GetParam().text);
}

// The first match in list order wins over a better one: "কল" selects item 0, "কলম", though item 1
// is equal to it. Matching goes by bytes, so a lone \xE0, the first byte of a Bengali letter, also
// finds item 0. With no match or an empty text the old selection stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindPrefixTest,
    ::testing::Values(PrefixCase{"FirstOfSeveral", "ক", kNone, 0}, PrefixCase{"EqualItemsUpperWins", "কলম", 2, 0},
                      PrefixCase{"ShorterItemQualifies", "কল", kNone, 0}, PrefixCase{"LongPrefix", "কলকা", kNone, 7},
                      PrefixCase{"CaseMatters", "ab", kNone, 5}, PrefixCase{"AnchoredAtStart", "ল", 3, 3},
                      PrefixCase{"NoMatchKeepsSelection", "খাতাটা", 3, 3},
                      PrefixCase{"EmptyTextKeepsSelection", "", 4, 4}, PrefixCase{"PartialUtf8Byte", "\xE0", kNone, 0},
                      PrefixCase{"TextLongerThanEveryItem", "জলজলজল", kNone, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindPrefixMatchTest, DoesNotReselectTheSelectedItemSoTheListDoesNotScroll) {
  const WordList words = Words(kHeadwords);
  FakeControls c;
  c.text = "খ";
  FindPrefixMatch(words, c);
  c.text = "খা";
  FindPrefixMatch(words, c);
  // Both texts lead to item 3, but only the first may call select.
  EXPECT_EQ(c.selects, std::vector<std::size_t>{3});
}

TEST(FindPrefixMatchTest, EmptyListChangesNothing) {
  FakeControls c;
  c.text = "ক";
  FindPrefixMatch(WordList(), c);
  EXPECT_EQ(c.selected, kNone);
}

struct StepCase {
  const char* name;
  StepDirection direction;
  std::size_t selected;
  std::uint32_t totalWords;
  bool stepped;
  std::size_t after;
};

class StepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTest, MovesOneItemAndCopiesItIntoTheSearchText) {
  const StepCase& s = GetParam();
  const WordList words = Words(kHeadwords);
  FakeControls c;
  c.text = "typed";
  c.selected = s.selected;
  EXPECT_EQ(StepSelection(s.direction, words, s.totalWords, c), s.stepped);
  EXPECT_EQ(c.selected, s.after);
  if (s.stepped) {
    EXPECT_EQ(c.text, words[s.after]);
    // The caret goes behind the copied word, counted in bytes.
    EXPECT_EQ(c.caret, c.text.size());
  } else {
    EXPECT_EQ(c.text, "typed");
  }
}

const auto kCount = static_cast<std::uint32_t>(kHeadwords.size());
// The bound for a step down is the total passed in, not the size of the list: from 2 with a total
// of 3, 2 + 1 reaches the total and the step is refused although nine items exist. The total is
// unsigned, so a bound written as total - 1 would wrap around at 0 and let the last case step.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepTest,
    ::testing::Values(StepCase{"Up", StepDirection::Up, 5, kCount, true, 4},
                      StepCase{"UpAtFirst", StepDirection::Up, 0, kCount, false, 0},
                      StepCase{"UpWithoutSelection", StepDirection::Up, kNone, kCount, false, kNone},
                      StepCase{"Down", StepDirection::Down, 3, kCount, true, 4},
                      StepCase{"DownToEmptyHeadword", StepDirection::Down, 5, kCount, true, 6},
                      StepCase{"DownAtLast", StepDirection::Down, 8, kCount, false, 8},
                      StepCase{"DownWithoutSelection", StepDirection::Down, kNone, kCount, false, kNone},
                      StepCase{"DownBoundIsTotalWords", StepDirection::Down, 2, 3, false, 2},
                      StepCase{"DownWithZeroTotalNeverSteps", StepDirection::Down, 0, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompleteFromSelectionTest, CopiesTheSelectedItemOrDoesNothing) {
  const WordList words = Words(kHeadwords);
  FakeControls c;
  c.text = "ক";
  // Nothing is selected yet, so the typed text must survive this call.
  CompleteFromSelection(words, c);
  EXPECT_EQ(c.text, "ক");
  c.selected = 7;
  CompleteFromSelection(words, c);
  EXPECT_EQ(c.text, "কলকাতা");
  EXPECT_EQ(c.caret, c.text.size());
}

struct ShowCase {
  const char* name;
  std::string text;
  std::size_t selected;
  bool shown;
};

class ShowEntryTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowEntryTest, GivesTheLineOnlyWhenTheTextIsTheSelectedHeadword) {
  const WordList words = Words(kHeadwords);
  FakeControls c;
  c.text = GetParam().text;
  c.selected = GetParam().selected;
  // These lines must keep the order of kHeadwords, because the selected index is used for both
  // lists.
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{"কলম [ p ]  d", "কল [ p ]  d", "কলম [ p ]  d",
                                                                        "খাতা [ p ]  d", "Ab [ p ]  d", "ab [ p ]  d",
                                                                        " [ p ]  d", "কলকাতা [ p ]  d", "জল [ p ]  d"});
  const auto shown = ShowSelectedEntry(words, lines, c);
  EXPECT_TRUE(c.matchCount.empty());
  ASSERT_EQ(shown.has_value(), GetParam().shown);
  if (shown) {
    EXPECT_EQ(*shown, lines[GetParam().selected]);
  }
  EXPECT_EQ(c.text, GetParam().text);
}

// The text has to equal the selected headword byte for byte: "খা" is only its beginning and "AB"
// differs from "Ab" in case. An empty text shows nothing even with item 6 selected, whose headword
// is empty too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowEntryTest,
    ::testing::Values(ShowCase{"Exact", "খাতা", 3, true}, ShowCase{"SecondOfEqualHeadwords", "কলম", 2, true},
                      ShowCase{"OnlyTheBeginning", "খা", 3, false}, ShowCase{"OtherItemSelected", "খাতা", 4, false},
                      ShowCase{"NothingSelected", "খাতা", kNone, false}, ShowCase{"EmptyText", "", 6, false},
                      ShowCase{"CaseDiffers", "AB", 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShowSelectedEntryTest, EmptyListGivesNothingButStillEmptiesTheCount) {
  FakeControls c;
  c.text = "x";
  // Index 0 is already past the end of an empty list, so it has to be checked before a line is
  // read.
  c.selected = 0;
  EXPECT_FALSE(ShowSelectedEntry(WordList(), EntryList(), c));
  EXPECT_TRUE(c.matchCount.empty());
}

// Lines without a headword still take a place; skipping them would shift later items away from
// their lines.
TEST(WordListTest, HasOneItemPerLineIncludingEmptyHeadwords) {
  const EntryList lines = EntryList::FromText("\r\nwater\r\n\xEF\xBB\xBFজল [ jol ]  water\r\n");
  const WordList words(lines);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "");
  EXPECT_EQ(words[1], "");
  EXPECT_EQ(words[2], "\xEF\xBB\xBFজল");
  // Typing the word does not find a headword that starts with a byte-order mark.
  EXPECT_EQ(words.FindPrefix("জ"), kNone);
}

TEST(WordListTest, FindGivesTheFirstItemThatIsTheHeadword) {
  const EntryList lines = EntryList::FromText(
      "ab [ x ]  1\r\n"
      "abc [ x ]  2\r\n"
      "a [ x ]  3\r\n"
      "abc [ x ]  4\r\n" +
      std::string(300, 'l') + "m [ x ]  5\r\n" + std::string(300, 'l') + " [ x ]  6\r\n");
  // Unlike a prefix search, Find wants the whole headword: "a" passes over "ab" and "abc" to item
  // 2, and 300 letters l pass over the longer item 4 to item 5.
  const WordList words(lines);
  EXPECT_EQ(words.Find("a"), 2u);
  EXPECT_EQ(words.Find("abc"), 1u);
  EXPECT_EQ(words.Find(std::string(300, 'l')), 5u);
  EXPECT_EQ(words.Find("abcd"), kNone);
  EXPECT_EQ(words.Find(""), kNone);
}

struct FieldsCase {
  const char* name;
  const char* line;
  EntryFields fields;
};

class FieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(FieldsTest, SplitsTheLine) {
  const FieldsCase& c = GetParam();
  const EntryFields got = FieldsOf(c.line);
  EXPECT_EQ(got.headword, c.fields.headword);
  EXPECT_EQ(got.pronunciation, c.fields.pronunciation);
  EXPECT_EQ(got.description, c.fields.description);
}

// With the full shape only its own spaces are removed: "a [  p  ]   d " keeps " p " and " d ".
// Without the separator " ]  " the first "]" divides, so "w [ a]b" gives "a" and "b". A line with
// no headword gives three empty fields.
INSTANTIATE_TEST_SUITE_P(Lines, FieldsTest,
                         ::testing::Values(FieldsCase{"AddNewWordShape", "জল [ jol ]  water", {"জল", "jol", "water"}},
                                           FieldsCase{
                                               "SpacesKeptInsideTheShape", "a [  p  ]   d ", {"a", " p ", " d "}},
                                           FieldsCase{"Tight", "a [p] d", {"a", "p", "d"}},
                                           FieldsCase{"NoClosingBracket", "a [ rest", {"a", "", "rest"}},
                                           // Not cut inside its last letter, as the headword rule cuts it.
                                           FieldsCase{"NoSpaceBeforeTheBracket", "শুধু[x]", {"শুধু", "x", ""}},
                                           FieldsCase{"NoHeadword", "no bracket", {"", "", ""}},
                                           // Where a hand-written line holds ']' inside the shape's
                                           // pronunciation, the shape's separator decides.
                                           FieldsCase{"BracketInsideTheShape", "w [ a]b ]  d", {"w", "a]b", "d"}},
                                           FieldsCase{"BracketWithoutTheShape", "w [ a]b", {"w", "a", "b"}},
                                           FieldsCase{"TabBeforeTheBracket", "w\t[ p ]  d", {"w", "p", "d"}},
                                           FieldsCase{"BracketAtTheStart", "[ p ]  d", {"", "", ""}},
                                           FieldsCase{"LineBreaksTrimmed", "w [p]\r\n", {"w", "p", ""}}));

TEST(WordListTest, PrefixesAroundTheKeysSevenBytesAndLongHeadwords) {
  const std::string longWord(300, 'x');
  const WordList words = Words({"abcdefgX", "abcdefg", "abcdefgh", longWord, "abcdeF"});
  // Items 0 to 2 share their first seven bytes, so "abcdefgh" is told apart only by the eighth and
  // finds item 2. "abcdefgXY" is one byte longer than item 0 and finds nothing, as does the long
  // word with one more x.
  const std::pair<std::string, std::size_t> cases[] = {
      {"abcdef", 0}, {"abcdefg", 0}, {"abcdefgh", 2},         {"abcdefgX", 0},           {"abcdefgXY", kNone},
      {"abcdeF", 4}, {longWord, 3},  {longWord + "x", kNone}, {std::string(280, 'x'), 3}};
  for (const auto& [prefix, found] : cases) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(words.FindPrefix(prefix), found);
  }
}

TEST(WordListTest, KeptKeysAreThoseOfTheLinesAndOnlyForLinesEndedByCrLf) {
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{"কলম [ p ]  d", "no bracket", "", "ab [ x"});
  const WordList built(lines);
  const auto keys = WordList::KeysOf(lines.text(), lines.offsets(), lines.size());
  ASSERT_TRUE(keys);
  EXPECT_TRUE(std::equal(keys->begin(), keys->end(), built.keys().begin(), built.keys().end()));

  WordList kept;
  // One key too few for the lines is refused; the full set is accepted and then serves the
  // searches below.
  EXPECT_FALSE(kept.Rebuild(lines, std::span(keys->data(), keys->size() - 1), nullptr));
  ASSERT_TRUE(kept.Rebuild(lines, *keys, nullptr));
  EXPECT_EQ(kept.FindPrefix("কল"), 0u);
  EXPECT_EQ(kept[3], "ab");

  const std::string lf = "a [ b ]  c\nd [ e ]  f\r\n";
  // The first line takes ten bytes and a lone LF, so the second starts at 11; the last value is
  // the end of the text. That lone LF is why no keys are given.
  const std::uint64_t starts[] = {0, 11, lf.size()};
  EXPECT_FALSE(WordList::KeysOf(lf, starts, 2));
}

// One list answers the whole series, so nothing left from an earlier search may change a later
// one. After "কলকাতাXY" finds nothing, the shorter "কল" must again find item 0, as a newly built
// list does.
TEST(WordListTest, PrefixesLookedForOneAfterAnotherFindWhatAFreshListFinds) {
  const WordList words = Words(kHeadwords);
  const std::string typed[] = {"ক",   "কল", "কলক", "কলকাতা", "কলকাতাX", "কলকাতাXY", "কল",
                               "কলম", "জ",  "জল",  "খ",      "\xE0",    "জলজল"};
  for (const std::string& prefix : typed) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(words.FindPrefix(prefix), Words(kHeadwords).FindPrefix(prefix));
  }
}

}  // namespace
}  // namespace quillmere
