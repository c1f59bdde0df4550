/*
 * Checks the text search over an EntryList: which lines a query matches and how the matches are
 * laid out as result text. A fixed table of lines and a seeded random corpus both go through
 * FindMatchingLines, which returns zero-based line indices in ascending order. Both rest on one
 * rule: a query of ASCII letters alone ignores case, while one holding another byte is compared
 * exactly. The layout is checked as the whole string from SearchDescriptions and line by line
 * through SearchResultText.
 */
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "core/DescriptionSearch.h"
#include "tests/support/CaseName.h"

namespace quillmere {
namespace {

TEST(IsAsciiLettersOnlyTest, AcceptsOnlyNonEmptyAsciiLetters) {
  EXPECT_TRUE(IsAsciiLettersOnly("dog"));
  EXPECT_TRUE(IsAsciiLettersOnly("AzZa"));
  // "@", "[", "`" and "{" are the bytes just outside A-Z and a-z, so a range check off by one at
  // either end fails here.
  for (const char* text : {"", "big dog", "a1", "don't", "-", "জল", "@", "[", "`", "{", "\xC3\xA9"})
    EXPECT_FALSE(IsAsciiLettersOnly(text)) << text;
}

// The expected indices in the query cases are positions in this table, so a line inserted before
// the end shifts them.
const std::vector<std::string> kLines{
    "কুকুর [ kukur ]  dog; a hound",         // 0
    "বড় [ boro ]  Big dog, large",         // 1
    "Dog [ x ]  DOG the upper case",       // 2
    "জল [ jol ]  water",                   // 3
    "don't [ y ]  Don't say",              // 4
    "nospace",                             // 5
    "a1 A1 e",                             // 6
    "জলপাই [ jolpai ]  olive, জল within",  // 7
};

struct QueryCase {
  const char* name;
  std::string query;
  std::vector<std::size_t> matches;
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, FindsTheLinesThatContainTheQuery) {
  const EntryList lines = EntryList::FromLines(kLines);
  EXPECT_EQ(FindMatchingLines(GetParam().query, lines), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryTest,
    ::testing::Values(QueryCase{"LettersFoldCase", "dog", {0, 1, 2}},
                      QueryCase{"MixedCaseLettersFold", "Dog", {0, 1, 2}}, QueryCase{"SpaceMakesItExact", "Dog ", {2}},
                      QueryCase{"ExactWithSpace", "big dog", {}}, QueryCase{"Apostrophe", "don't", {4}},
                      QueryCase{"Digit", "a1", {6}},
                      QueryCase{"OneLetterCountsLinesNotOccurrences", "e", {1, 2, 3, 5, 6, 7}},
                      QueryCase{"SingleSpace", " ", {0, 1, 2, 3, 4, 6, 7}},
                      QueryCase{"Bracket", "[", {0, 1, 2, 3, 4, 7}}, QueryCase{"BengaliBytes", "জল", {3, 7}},
                      QueryCase{"BengaliSingleLetter", "ল", {3, 7}}, QueryCase{"AtLineEnd", "say", {4}},
                      QueryCase{"AtLineStart", "nosp", {5}},
                      QueryCase{"LongerThanEveryLine", std::string(200, 'a'), {}},
                      QueryCase{"DoesNotRunAcrossLines", "hound\r\nবড়", {}}, QueryCase{"NoMatch", "zebra", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchDescriptionsTest, ResultBlocksShowStoredLinesNumberedFromOne) {
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{"a [ x ]  Dog", "nothing", "DOG"});
  const SearchResult r = SearchDescriptions("dog", lines);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.text,
            "Match Number: 1\r\n####################\r\na [ x ]  Dog\r\n\r\n\r\n"
            "Match Number: 2\r\n####################\r\nDOG\r\n\r\n\r\n");
  const SearchResult none = SearchDescriptions("cat", lines);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(SearchDescriptions("dog", EntryList()).count, 0);
}

TEST(SearchResultTextTest, LinesAreTheWholeTextSplitAtItsBreaks) {
  // The last literal is in two pieces because "c" is a hex digit and would otherwise be read as
  // part of the \xBF escape.
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{"a [ x ]  Dog", "", "b",
                                                                        "\xEF\xBB\xBF"
                                                                        "c"});
  std::vector<std::size_t> many(12, 2);  // numbers of two digits
  for (const auto& matches : {std::vector<std::size_t>{0, 1, 3}, many, std::vector<std::size_t>{}}) {
    const SearchResultText result(lines, matches);
    EXPECT_EQ(result.lineCount(), matches.size() * SearchResultText::kLinesPerMatch);
    std::string joined;
    for (std::size_t i = 0; i < result.lineCount(); ++i) joined += result.Line(i) + "\r\n";
    EXPECT_EQ(joined, result.Text());
  }
  const SearchResultText result(lines, many);
  // A match takes five lines: its number, the rule, the stored line and two empty ones. The
  // twelfth block therefore starts at 11 * 5 = 55.
  EXPECT_EQ(result.Line(55), "Match Number: 12");
  EXPECT_EQ(result.Line(56), "####################");
  EXPECT_EQ(result.Line(57), "b");
  EXPECT_EQ(result.Line(58), "");
}

TEST(SearchDescriptionsTest, MatchesAPlainReferenceOnRandomText) {
  // Short alphabet so that matches, case variants and near misses are common.
  const std::string alphabet = "abAB e[\xE0\xA6\x9C";
  std::mt19937 rng(11);
  auto random = [&](std::size_t maxLen) {
    std::string s(rng() % (maxLen + 1), ' ');
    // Bytes are drawn one at a time, so the three bytes of the Bengali letter often turn up apart,
    // and lines and queries need not be valid UTF-8.
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return s;
  };
  std::vector<std::string> raw;
  for (int i = 0; i < 400; ++i) raw.push_back(random(40));
  const EntryList lines = EntryList::FromLines(raw);
  for (int q = 0; q < 300; ++q) {
    std::string query = random(5);
    if (query.empty()) continue;
    const bool fold = IsAsciiLettersOnly(query);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < raw.size(); ++i)
      if ((fold ? upper(raw[i]).find(upper(query)) : raw[i].find(query)) != std::string::npos) expected.push_back(i);
    ASSERT_EQ(FindMatchingLines(query, lines), expected) << "query '" << query << "'";
  }
}

}  // namespace
}  // namespace quillmere
