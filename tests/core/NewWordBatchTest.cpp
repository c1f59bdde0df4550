/*
 * Follows a new entry from its three typed pieces to a sorted line in the data file. A batch is
 * started over the present list, collects composed lines beside that base, and is then committed
 * or discarded. A commit sorts the base and the additions together, writes the file, replaces the
 * list and has the caller's function rebuild the words. The expected sort order comes from the
 * system's sort command, so the tests need a shell that can run it.
 */
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "core/DataFile.h"
#include "core/NewWordBatch.h"
#include "core/WordList.h"
#include "tests/support/CaseName.h"
#include "tests/support/Expect.h"
#include "tests/support/Lines.h"
#include "tests/support/TempDir.h"

using namespace std::string_literals;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::ToLines;

TEST(ComposeEntryLineTest, JoinsThePiecesWithTheSeparators) {
  EXPECT_EQ(ComposeEntryLine("জল", "jol", "water"), "জল [ jol ]  water");
  // Blank pieces are kept as given: the word's space and the separator's own make two before "[",
  // and three spaces stand on each side of "]".
  EXPECT_EQ(ComposeEntryLine(" ", " ", " "), "  [   ]   ");
}

struct AddCase {
  const char* name;
  std::string word, pronunciation, description;
  bool added;
  std::string text;  // shown to the user
  std::string line;  // appended when added
};

class AddTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddTest, AppendsOneComposedLineOrRefusesWithAMessage) {
  const AddCase& c = GetParam();
  NewWordBatch batch;
  StartNewWordBatch(batch, EntryList::FromText("old\r\n"));
  const AddResult r = AddNewWord(batch, c.word, c.pronunciation, c.description);
  EXPECT_EQ(r.added, c.added);
  EXPECT_EQ(r.text, c.text);
  // A refusal must leave no trace: the count stays 0 and no line is kept.
  EXPECT_EQ(batch.AddedCount, c.added ? 1 : 0);
  EXPECT_EQ(batch.added, c.added ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  EXPECT_EQ(ToLines(batch.base), std::vector<std::string>{"old"});
}

// A field of spaces counts as filled; only an empty one is refused as missing. A "[" is refused in
// the word because HeadwordOf ends the headword at the first one. CR LF becomes one space and a
// lone CR or LF one each, so the "\n\r" after "sea" leaves two spaces. Without this an entry would
// break into several lines of the file.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AddTest,
    ::testing::Values(AddCase{"Complete", "জল", "jol", "water", true, "1 word(s) added.", "জল [ jol ]  water"},
                      AddCase{"OnlySpaces", " ", "  ", " ", true, "1 word(s) added.", "  [    ]   "},
                      AddCase{"NoWord", "", "jol", "water", false, "Please fill every fields.", ""},
                      AddCase{"NoPronunciation", "জল", "", "water", false, "Please fill every fields.", ""},
                      AddCase{"NoDescription", "জল", "jol", "", false, "Please fill every fields.", ""},
                      AddCase{"BracketInWord", "জ[ল", "jol", "water", false, "The Bengali word cannot contain \"[\".",
                              ""},
                      AddCase{"LineBreaksBecomeSpaces", "জল", "jol", "water\r\nrain\rriver\nsea\n\r", true,
                              "1 word(s) added.", "জল [ jol ]  water rain river sea  "},
                      AddCase{"OnlyALineBreak", "জল", "jol", "\r\n", true, "1 word(s) added.", "জল [ jol ]   "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddNewWordTest, CountsAdditionsOfThisBatchOnly) {
  NewWordBatch batch;
  StartNewWordBatch(batch, EntryList());
  EXPECT_EQ(AddNewWord(batch, "a", "b", "c").text, "1 word(s) added.");
  EXPECT_EQ(AddNewWord(batch, "a", "b", "c").text, "2 word(s) added.");
  EXPECT_EQ(batch.added, (std::vector<std::string>{"a [ b ]  c", "a [ b ]  c"}));
  // Discarding leaves the count at 2. It is the next start that sets it back to 0, as the text
  // after the restart shows.
  DiscardNewWordBatch(batch);
  EXPECT_EQ(batch.AddedCount, 2);
  StartNewWordBatch(batch, EntryList());
  EXPECT_EQ(AddNewWord(batch, "a", "b", "c").text, "1 word(s) added.");
}

// CompareEntries returns differences, not just -1, 0 and 1, so the table compares signs: 5 gives 1
// - 0 = 1, and -5 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
  std::string a, b;
  int sign;
};

TEST(CompareEntriesTest, ComparesBytesWithAsciiLettersAsCapitals) {
  // Small letters count as capitals, so "_" (95) and "[" (91) sort after "z", which counts as 90.
  // Bytes compare as unsigned, which puts Bengali text after ASCII, and a NUL does not end the
  // text. "a b [ x ]" comes before "a [ x ]" because B (66) meets "[" (91).
  const CompareCase cases[] = {
      {"Apple", "apple", 0},
      {"apple", "apples", -1},
      {"a_b", "aZb", 1},
      {"ab", "AC", -1},
      {"aZb", "a_b", -1},
      {"azb", "a_b", -1},
      {"a[", "az", 1},
      {"1", "A", -1},
      {" ", "a", -1},
      {"z", "ক", -1},
      {"ক", "খ", -1},
      {"ক [ k ]", "কখ [ k ]", -1},
      {"a b [ x ]", "a [ x ]", -1},
      {"a ক [ x ]", "a [ x ]", 1},
      {"", "a", -1},
      {"", "", 0},
      {"\xFF", "\x7F", 1},
      {"aB\0x"s, "Ab\0x"s, 0},
      {"same line", "same line", 0},
      {"abcdefghij1", "ABCDEFGHIJ2", -1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(Sign(CompareEntries(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(CompareEntries(c.b, c.a)), -c.sign);
  }
  EXPECT_EQ(CompareEntries("apple", "apples"), -1);  // the length difference
  EXPECT_EQ(CompareEntries("a_b", "aZb"), '_' - 'Z');
}

// Lines drawn from a small alphabet so that shared prefixes, case variants
// and ties are common; some share long prefixes to reach deep sort keys.
std::vector<std::string> RandomLines(std::mt19937& rng, std::size_t count) {
  // No line feed is in the alphabet, since one would split a line in the input of the sort
  // command. The s suffix keeps the NUL and what follows it.
  const std::string alphabet = "aAbBzZ_[ 9\t\0\xE0\xA6\x95\x96\x7F\xFF"s;
  const std::string stems[] = {"", "common prefix that is long ", "Common Prefix That Is Long ", "জল [ jol ]  "};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string s = stems[rng() % 4];
    for (std::size_t n = rng() % 12; n > 0; --n) s += alphabet[rng() % alphabet.size()];
    lines.push_back(s);
  }
  return lines;
}

// Gets the expected order from an independent program. In the C locale, -f compares small letters
// as capitals, and lines that tie are then ordered by their raw bytes. "Apple" thus comes before
// "apple" although CompareEntries calls them equal, and SortEntries has to break ties the same
// way.
std::vector<std::string> SortedByCoreutils(const std::vector<std::string>& lines) {
  TempDir dir;
  std::string text;
  for (const std::string& s : lines) text += s + "\n";
  WriteFile(dir.File("in"), text);
  const std::string command = "LC_ALL=C sort -f '" + dir.File("in") + "' -o '" + dir.File("out") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> out;
  std::string all = ReadFile(dir.File("out"));
  for (std::size_t p = 0, nl; (nl = all.find('\n', p)) != std::string::npos; p = nl + 1)
    out.push_back(all.substr(p, nl - p));
  return out;
}

TEST(SortEntriesTest, GivesTheOrderOfCoreutilsSortFoldingCase) {
  std::mt19937 rng(3);
  // Half the lines go into the base: 20 give 10 and 10, while 1 gives an empty base and one
  // addition.
  for (const std::size_t count : {0, 1, 20, 3000}) {
    const std::vector<std::string> lines = RandomLines(rng, count);
    const std::vector<std::string> expected = SortedByCoreutils(lines);
    // Unsorted: a full sort; sorted plus a few: a merge.
    const std::size_t split = count / 2;
    const std::vector<std::string> first(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(split), lines.end());
    EXPECT_EQ(ToLines(SortEntries(EntryList::FromLines(first), rest)), expected) << count << " lines";
    const EntryList sortedBase = SortEntries(EntryList::FromLines(first), {});
    EXPECT_EQ(ToLines(SortEntries(sortedBase, rest)), expected) << count << " lines, merged";
  }
}

// --- Committing ---

class CommitTest : public ::testing::Test {
 protected:
  // Must stay above file, whose initializer uses it: members are initialized in the order of their
  // declaration.
  TempDir dir;
  const std::string file = dir.File("0-Data.txt");
  EntryList dataList = EntryList::FromText("খ [ kh ]  second\r\nক [ k ]  first\r\n");
  NewWordBatch batch;
  WordList words;
  std::uint32_t totalWords = 0;
  int rebuilds = 0;

  // Reads dataList at the time of the call, so the words come out right only if the commit has
  // replaced the list by then.
  void LoadWordList() {
    words.Rebuild(dataList);
    totalWords = static_cast<std::uint32_t>(words.size());
    ++rebuilds;
  }
  void Commit() {
    CommitNewWords(batch, dataList, file, [this] { LoadWordList(); });
  }
};

TEST_F(CommitTest, SortsEverythingReplacesTheListRebuildsTheWordsAndWritesTheFile) {
  WriteFile(file, "খ [ kh ]  second\nক [ k ]  first");  // the lines of dataList, as loaded
  StartNewWordBatch(batch, dataList);
  AddNewWord(batch, "কখ", "kokh", "third");
  AddNewWord(batch, "apple", "x", "Latin first");
  AddNewWord(batch, "কখ", "kokh", "third");
  Commit();
  const std::vector<std::string> expected{"apple [ x ]  Latin first", "ক [ k ]  first", "কখ [ kokh ]  third",
                                          "কখ [ kokh ]  third", "খ [ kh ]  second"};
  EXPECT_EQ(ToLines(dataList), expected);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(totalWords, 5u);
  EXPECT_EQ(words[2], "কখ");
  EXPECT_EQ(ReadFile(file),
            "apple [ x ]  Latin first\r\nক [ k ]  first\r\nকখ [ kokh ]  third\r\n"
            "কখ [ kokh ]  third\r\nখ [ kh ]  second\r\n");
  EXPECT_EQ(batch.AddedCount, 3);
}

TEST_F(CommitTest, WithoutAdditionsStillSortsAndRewrites) {
  StartNewWordBatch(batch, dataList);
  // No file exists in the temporary folder yet, so the commit also creates it.
  Commit();
  EXPECT_EQ(ReadFile(file), "ক [ k ]  first\r\nখ [ kh ]  second\r\n");
  EXPECT_EQ(rebuilds, 1);
}

TEST_F(CommitTest, OfAnEmptyListWritesOnlyTheAdditions) {
  dataList = EntryList();
  StartNewWordBatch(batch, dataList);
  AddNewWord(batch, "b", "b", "b");
  AddNewWord(batch, "A", "a", "a");
  Commit();
  EXPECT_EQ(ReadFile(file), "A [ a ]  a\r\nb [ b ]  b\r\n");
}

TEST_F(CommitTest, FailedWriteKeepsTheBatchOpenAndCanBeRetried) {
  const std::string old(dataList.text());
  WriteFile(file, old);
  fs::permissions(file, fs::perms::owner_read);
  StartNewWordBatch(batch, dataList);
  AddNewWord(batch, "গ", "g", "new");
  EXPECT_FILE_ERROR(Commit(), "Unable to create file \"" + file + "\"");
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_EQ(dataList.text(), old);  // memory shows what the file holds
  // A failed write must not reach the rebuild, or the words would no longer match the list and the
  // file.
  EXPECT_EQ(rebuilds, 0);
  EXPECT_TRUE(batch.open);

  // The open batch takes another entry, and the retry writes both this one and the one from before
  // the failure.
  AddNewWord(batch, "ঘ", "gh", "more");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  Commit();
  EXPECT_EQ(ReadFile(file), "ক [ k ]  first\r\nখ [ kh ]  second\r\nগ [ g ]  new\r\nঘ [ gh ]  more\r\n");
  EXPECT_EQ(batch.AddedCount, 2);
}

TEST_F(CommitTest, DiscardLeavesListWordsAndFileAsTheyWere) {
  WriteFile(file, "untouched\r\n");
  LoadWordList();
  const EntryList before = dataList;
  StartNewWordBatch(batch, dataList);
  AddNewWord(batch, "গ", "g", "new");
  DiscardNewWordBatch(batch);
  EXPECT_FALSE(batch.open);
  EXPECT_EQ(dataList, before);
  EXPECT_EQ(words.size(), 2u);
  EXPECT_EQ(ReadFile(file), "untouched\r\n");
}

}  // namespace
}  // namespace quillmere
