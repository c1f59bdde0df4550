// Data files no editor should produce, loaded, committed and loaded again.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataFile.h"
#include "core/NewWordBatch.h"
#include "core/WordList.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

using namespace std::string_literals;

namespace quillmere {
namespace {

using testing::TempDir;
using testing::WriteFile;

// CR LF, a lone CR and LF each end a line; what follows the last break is a
// line when not empty. Views into `text`.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A CR directly before an LF is one break, so the LF is stepped over; an LF before a CR is two.
  // "\n\r\n\r\n\r" therefore reads as LF, CR LF, CR LF, CR and gives four empty lines.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text that ends in a break adds no further line, and empty text gives none at all.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Byte comparisons that name the first difference instead of printing
// megabytes.
::testing::AssertionResult SameBytes(std::string_view got, std::string_view want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Compares no further than the shorter of the two, which keeps the walk inside `want`. When one
  // is the start of the other, the byte reported is the shorter length: "abc" against "abcde"
  // gives 3.
  const auto diff = std::mismatch(
      got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())), want.begin());
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected, first difference at byte " << (diff.first - got.begin());
}

::testing::AssertionResult SameLines(const EntryList& got, const std::vector<std::string_view>& want) {
  // The sizes are compared first, so that the loop can index both sides by the same `i`.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " lines where " << want.size() << " were expected";
  for (std::size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure()
             << "line " << i << " differs: " << got[i].size() << " bytes where " << want[i].size() << " were expected";
  return ::testing::AssertionSuccess();
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  // Takes the memory once; the largest inputs here would otherwise be copied again and again as
  // they grow.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The bytes come from a function, not a stored string, so an input of 100 MB is built when its
// case runs and freed when that case ends, instead of being held from the program's start.
struct HostileCase {
  const char* name;
  std::string (*bytes)();
};

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

// The lines are compared at each stage: after loading, after the commit in memory and on disk, and
// after loading the saved file again. What is expected comes from SplitLines and a sort done here,
// not from the loader.
TEST_P(HostileInputTest, CommitKeepsEveryLineByteForByteInDictionaryOrder) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  const std::string bytes = GetParam().bytes();
  WriteFile(path, bytes);
  // These are views, as are the sorted ones below, so `bytes` has to stay alive and unchanged to
  // the end of the test.
  const std::vector<std::string_view> lines = SplitLines(bytes);

  EntryList data;
  ASSERT_EQ(LoadDataFile(path, data), LoadOutcome::Loaded);
  ASSERT_TRUE(SameLines(data, lines));
  WordList words(data);
  ASSERT_EQ(words.size(), lines.size());
  // A headword leads to the first line that starts with it.
  for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 64); ++i) {
    if (words[i].empty()) continue;
    // Line i itself starts with its headword, so the search can't end after i. It may end before
    // it, at an earlier line with the same beginning.
    const std::size_t found = words.FindPrefix(words[i]);
    ASSERT_LE(found, i);
    EXPECT_TRUE(words[found].starts_with(words[i]));
  }

  NewWordBatch batch;
  StartNewWordBatch(batch, data);
  // No word is added to the batch, so the commit has nothing to do but order the lines and write
  // them. The callback rebuilds the word list from the changed data, and its size is checked
  // below.
  CommitNewWords(batch, data, path, [&] { words.Rebuild(data); });

  std::vector<std::string_view> sorted = lines;
  // Lines already in order are left as they are, because std::sort may swap lines that EntryLess
  // finds equal. The ten million empty lines also skip the sort this way.
  if (!std::is_sorted(sorted.begin(), sorted.end(), EntryLess)) std::sort(sorted.begin(), sorted.end(), EntryLess);
  std::string expected;
  // Each line is saved with CR LF whatever ended it before. The input's size plus two bytes a line
  // is thus an upper bound, and the string does not grow while it is filled.
  expected.reserve(bytes.size() + 2 * sorted.size());
  for (const std::string_view line : sorted) expected.append(line).append("\r\n");
  EXPECT_TRUE(SameLines(data, sorted));
  EXPECT_EQ(words.size(), sorted.size());
  EXPECT_TRUE(SameBytes(ReadWhole(path), expected));

  EntryList again;
  ASSERT_EQ(LoadDataFile(path, again), LoadOutcome::Loaded);
  EXPECT_TRUE(SameLines(again, sorted));
}

// At namespace scope, the lambdas below can use it without a capture; with one they would not
// convert to the plain function pointer in HostileCase.
const std::string kWater = "জল [ jol ]  water";

INSTANTIATE_TEST_SUITE_P(
    HostileInputs, HostileInputTest,
    ::testing::Values(
        HostileCase{"InvalidUtf8",
                    [] {
                      // The last two lines are cut within a letter on either side of a break: the
                      // first ends in a lone \xE0, and code that took the next two bytes for the
                      // rest of that letter would swallow the CR LF. In the second, \xA6\xB2 lacks
                      // its leading \xE0.
                      return "\xE0\xA6 [ x ]  a Bengali letter cut short\r\n"
                             "\x80\xBF continuation bytes first\r\n"
                             "\xC0\xAF\xC1\xBF [ overlong ]  \xF8\x88\x80\x80\x80\r\n"
                             "\xED\xA0\x80\xED\xBF\xBF [ surrogates ]\r\n"
                             "\xF4\x90\x80\x80 beyond U+10FFFF\r\n"
                             "\xFF\xFE\xFD\r\n" +
                             kWater + " \xE0\r\n\xE0\xA6\x9C\xA6\xB2 [ x ]  y"s;
                    }},
        HostileCase{"NulBytes",
                    [] { return "\0\r\n\0\0\0\r\na\0b [ \0 ]  \0\r\n\0"s + kWater + "\r\n\r\nA\0\r\na\0\r\nz\0"s; }},
        HostileCase{"LeadingByteOrderMark",
                    [] { return "\xEF\xBB\xBF" + kWater + "\r\nআকাশ [ akash ]  sky\r\n\xEF\xBB\xBF\r\n"; }},
        HostileCase{"OnlyByteOrderMark", [] { return "\xEF\xBB\xBF"s; }},
        HostileCase{"OnlyBrackets",
                    [] {
                      return "[\r\n]\r\n[[[[\r\n]]]]\r\n[]\r\n][\r\n [\r\nx[\r\nxy[\r\n] [ ]\r\n[\r\n"s + kWater +
                             "\r\n";
                    }},
        HostileCase{"MixedLineEnds", [] { return "a\rb\nc\r\nd\n\re\r\r\n\n\rB\n\nA\r"s + kWater + "\n\r"; }},
        HostileCase{"LfCrOnly", [] { return "\n\r\n\r\n\r"s; }},
        HostileCase{"CrLfLinesThenLoneCr", [] { return kWater + "\r\nb\r"; }},
        HostileCase{"OnlyLoneCr", [] { return "\r"s; }},
        // The heavy ones: 2.4 s (the long line) and 3.2 s (the empty lines)
        // in the optimised build, 4.7 s and 8.4 s under AddressSanitizer, up
        // to 13 s there on a busy 2-core machine; about 1 GB at the peak.
        // 100,000,000 bytes without a line break, its '[' halfway.
        HostileCase{"HundredMegabyteLine",
                    [] {
                      // The word is eight letters and signs of three bytes, 24 in all, so
                      // 2,083,333 copies make 49,999,992 bytes. The bracketed part adds 17, and
                      // 4,999,999 times "waterfall " brings it to 99,999,999.
                      std::string line = Repeat("জলপ্রপাত", 50'000'000 / 24);
                      line += " [ joloprapat ]  ";
                      line += Repeat("waterfall ", (100'000'000 - line.size()) / 10);
                      // The division above rounds down, so the line is short by less than one
                      // "waterfall "; here a single '.' fills it to the exact size.
                      line.resize(100'000'000, '.');
                      return line;
                    }},
        HostileCase{"TenMillionEmptyLines", [] { return Repeat("\n", 10'000'000); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere
