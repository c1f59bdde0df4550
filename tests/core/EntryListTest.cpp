#include <gtest/gtest.h>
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
  std::string canonical;
  for (const std::string& line : c.lines) canonical += line + "\r\n";
  EXPECT_EQ(list.text(), canonical);
}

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

}  // namespace
}  // namespace quillmere
