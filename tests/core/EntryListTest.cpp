/*
 * Checks how an EntryList is built from raw text, from separate lines, or from shared text with
 * line starts supplied by the caller. Whichever way it is built, the list should yield the same
 * lines, and the first two ways are also checked to store each line followed by CRLF. Further
 * tests cover copies that share storage and a text of several hundred thousand lines.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "core/EntryList.h"
#include "tests/support/CaseName.h"
#include "tests/support/Lines.h"

using namespace std::string_literals;

namespace quillmere {
namespace {

using Lines = std::vector<std::string>;

using testing::ToLines;

struct SplitCase {
  const char* name;
  std::string text;
  Lines lines;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsIntoLinesAndStoresThemWithCrLf) {
  const SplitCase& c = GetParam();
  const EntryList list = EntryList::FromText(c.text);
  EXPECT_EQ(ToLines(list), c.lines);
  // An unterminated last line gains a CRLF too: "a\nb" is stored as "a\r\nb\r\n".
  std::string canonical;
  for (const std::string& line : c.lines) canonical += line + "\r\n";
  EXPECT_EQ(list.text(), canonical);
}

// CRLF counts as one break, but LF followed by CR as two, hence the empty line in "a\n\rb". The
// BOM case needs the s suffix, since a plain literal would end at its NUL.
INSTANTIATE_TEST_SUITE_P(
    LineBreaks, SplitTest,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"LastLineUnterminated", "a\r\nb", {"a", "b"}}, SplitCase{"Lf", "a\nb", {"a", "b"}},
                      SplitCase{"LoneCr", "a\rb", {"a", "b"}}, SplitCase{"EndsWithLoneCr", "a\r", {"a"}},
                      SplitCase{"OnlyLoneCr", "\r", {""}}, SplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                      SplitCase{"EmptyLineBetween", "a\r\n\r\nb", {"a", "", "b"}},
                      SplitCase{"EmptyLineAtEnd", "a\r\n\r\n", {"a", ""}}, SplitCase{"OnlyCrLf", "\r\n", {""}},
                      SplitCase{"TwoCr", "\r\r", {"", ""}},
                      SplitCase{"MixedBreaks", "a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "", "e"}},
                      SplitCase{"BomNulTabKept", "\xEF\xBB\xBFx\0\ty \r\n"s, {"\xEF\xBB\xBFx\0\ty "s}},
                      SplitCase{"LfLineEndsOnly", "x\ny\n", {"x", "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryListTest, FromLinesKeepsOrderDuplicatesAndEmptyLines) {
  const Lines lines{"b", "", "a", "b"};
  const EntryList list = EntryList::FromLines(lines);
  EXPECT_EQ(ToLines(list), lines);
  EXPECT_EQ(list.text(), "b\r\n\r\na\r\nb\r\n");
  EXPECT_EQ(list.offset(2), 5u);
}

TEST(EntryListTest, CopiesShareTheLinesAndCompareEqual) {
  const EntryList a = EntryList::FromText("x\r\ny\r\n");
  EntryList b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0].data(), b[0].data());
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.size(), 2u);
}

// Text of `lines` lines of about 100 bytes, each ended by the next of `breaks`.
std::string Text(std::size_t lines, const std::vector<std::string>& breaks, Lines& expected) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    // Starting every line with a letter keeps a lone CR from meeting an LF and merging into one
    // break.
    expected.push_back("line " + std::to_string(i) + std::string(90, 'x'));
    text += expected.back() + breaks[i % breaks.size()];
  }
  return text;
}

TEST(EntryListTest, ALargeTextSplitInHalvesGivesTheSameLines) {
  const std::vector<std::vector<std::string>> breaks{{"\r\n"}, {"\r\n", "\n", "\r"}, {"\n"}};
  for (const auto& b : breaks) {
    Lines expected;
    const std::string text = Text(400000, b, expected);  // over 32 MiB
    const EntryList list = EntryList::FromText(text);
    EXPECT_EQ(ToLines(list), expected);
  }
}

TEST(EntryListTest, SharedTextTakesTheStartsGivenOnlyWhenTheyCanBeLinesOfIt) {
  const std::string text = "a\r\nbb\r\n\r\nc\r\n";
  const auto owner = std::make_shared<const std::string>(text);
  // One start for each line, then the text size: "bb" starts at 3 and ends with its CRLF at 7, and
  // 12 closes the last line. The pointer check below shows that accepted starts are used in place,
  // so this vector must outlive the list.
  const std::vector<std::uint64_t> good{0, 3, 7, 9, 12};
  const EntryList kept = EntryList::FromShared(*owner, owner, good);
  EXPECT_EQ(kept.offsets(), good.data());
  EXPECT_EQ(ToLines(kept), (Lines{"a", "bb", "", "c"}));

  // In turn: no starts, too few, a first start other than 0, an end short of the size, an end past
  // it, starts out of order, and a start at 4 that leaves the line at 3 a single byte, too few for
  // its CRLF. The list must then find the lines from the text itself.
  const std::vector<std::vector<std::uint64_t>> bad{
      {}, {0}, {1, 3, 7, 9, 12}, {0, 3, 7, 9, 11}, {0, 3, 7, 9, 13}, {0, 7, 3, 9, 12}, {0, 3, 4, 9, 12}};
  for (const auto& starts : bad) {
    const EntryList scanned = EntryList::FromShared(*owner, owner, starts);
    EXPECT_NE(scanned.offsets(), starts.data());
    EXPECT_EQ(ToLines(scanned), (Lines{"a", "bb", "", "c"}));
  }
}

}  // namespace
}  // namespace quillmere
