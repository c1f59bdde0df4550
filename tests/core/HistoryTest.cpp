// The history: its lines, what the view lists, compaction to the last
// lookups kept, clearing, and the recorder's thread.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/kept/AppendLog.h"
#include "core/kept/History.h"
#include "core/kept/HistoryRecorder.h"
#include "tests/support/CaseName.h"
#include "tests/support/Expect.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace quillmere::kept;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr Seconds kJan31 = 1738318925;  // 2025-01-31T10:22:05Z

// `prefix` followed by the number `i`.
std::string Numbered(const char* prefix, std::size_t i) {
  std::string word = prefix;
  word += std::to_string(i);
  return word;
}

// One row of the parser's table. A row with `valid` false leaves `lookup` empty, since nothing
// compares it.
struct LineCase {
  const char* name;
  std::string line;
  bool valid;
  Lookup lookup;
};

class HistoryLineTest : public ::testing::TestWithParam<LineCase> {};

// The line is parsed and the result is written out again, so a valid row has to be in the exact
// form HistoryLine gives. Rejected rows stop early, as there is no value to look into.
TEST_P(HistoryLineTest, Parses) {
  const LineCase& c = GetParam();
  const std::optional<Lookup> got = ParseHistoryLine(c.line);
  ASSERT_EQ(got.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(got->time, c.lookup.time);
  EXPECT_EQ(got->headword, c.lookup.headword);
  EXPECT_EQ(HistoryLine(*got), c.line);
}

using namespace std::string_literals;
// The `s` suffix matters in the row with a NUL byte: as a plain C string the line would end at the
// NUL, and the x behind it would never reach the parser. In the row with escapes, tab, line feed,
// carriage return and backslash each stand as two characters in the file and as one in the
// headword, so they can't be taken for the field's or the line's end.
INSTANTIATE_TEST_SUITE_P(
    Lines, HistoryLineTest,
    ::testing::Values(
        LineCase{"Bengali", "2025-01-31T10:22:05Z\tজল", true, {kJan31, "জল"}},
        LineCase{"Epoch", "1970-01-01T00:00:00Z\ta", true, {0, "a"}},
        LineCase{"LeapDay", "2024-02-29T23:59:59Z\tb", true, {1709251199, "b"}},
        LineCase{"EscapesRoundTrip", "2025-01-31T10:22:05Z\ta\\tb\\nc\\rd\\\\e", true, {kJan31, "a\tb\nc\rd\\e"}},
        LineCase{"InvalidUtf8AndNulKept", "2025-01-31T10:22:05Z\t\xFF\0x"s, true, {kJan31, "\xFF\0x"s}},
        LineCase{"February30", "2025-02-30T10:22:05Z\ta", false, {}},
        LineCase{"Hour24", "2025-01-31T24:00:00Z\ta", false, {}},
        LineCase{"NoZone", "2025-01-31T10:22:05\ta", false, {}},
        LineCase{"SignInYear", "-025-01-31T10:22:05Z\ta", false, {}},
        LineCase{"NoHeadword", "2025-01-31T10:22:05Z\t", false, {}},
        LineCase{"NoTab", "2025-01-31T10:22:05Z", false, {}},
        LineCase{"ThreeFields", "2025-01-31T10:22:05Z\ta\tb", false, {}},
        LineCase{"CutInTheTime", "2025-01-31T10:2", false, {}}));

// The order comes from the last time, not from the count: জল is looked up at 1, 3 and 5, three
// times in all, yet stands second because কলম was looked up again at 6.
TEST(HistoryTest, MostRecentFirstListsEachHeadwordOnceWithItsLastTimeAndCount) {
  const std::vector<Lookup> lookups{{1, "জল"}, {2, "কলম"}, {3, "জল"}, {4, "খাতা"}, {5, "জল"}, {6, "কলম"}};
  const std::vector<LookedUp> got = MostRecentFirst(lookups);
  // Stops the test on a wrong size, because the lines below index the result without a check.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].headword, "কলম");
  EXPECT_EQ(got[0].last, 6);
  EXPECT_EQ(got[0].count, 2u);
  EXPECT_EQ(got[1].headword, "জল");
  EXPECT_EQ(got[1].last, 5);
  EXPECT_EQ(got[1].count, 3u);
  EXPECT_EQ(got[2].headword, "খাতা");
  EXPECT_EQ(got[2].count, 1u);
}

TEST(HistoryTest, TimestampsAreUtcAndLocalTextIsMinutes) {
  EXPECT_EQ(FormatTimestamp(kJan31), "2025-01-31T10:22:05Z");
  // This time is above 2147483647, so it comes back unchanged only if no step squeezes the seconds
  // into a signed 32-bit number.
  EXPECT_EQ(ParseTimestamp(FormatTimestamp(4102444799)), 4102444799);  // 2099-12-31T23:59:59Z
  ::setenv("TZ", "Asia/Dhaka", 1);                                     // UTC+6, no daylight saving
  ::tzset();
  // 10:22:05 in UTC plus six hours is 16:22:05, and the seconds are cut off. The zone is set for
  // the whole process, hence the reset straight after.
  EXPECT_EQ(LocalTimeText(kJan31), "2025-01-31 16:22");
  ::unsetenv("TZ");
  ::tzset();
}

// The file holds at most twice the lookups kept: once it holds more, the
// next record leaves the last `keep` of them, in order, and lines that are no
// lookup go.
TEST(HistoryTest, RecordingCompactsToTheLastLookupsKept) {
  TempDir dir;
  const fs::path path = dir.path() / kHistoryFileName;
  std::string text = "not a lookup\n";
  // Writes w0 to w(2 * kHistoryKept + 4), five lookups over the limit, so the single Record below
  // has to compact.
  for (int i = 0; i < 2 * int{kHistoryKept} + 5; ++i) text += HistoryLine({kJan31 + i, Numbered("w", i)}) + "\n";
  WriteFile(path.string(), text);
  ::chmod(path.c_str(), 0600);
  HistoryFile history(path);
  history.Record({kJan31 + 99999, "last"});
  const std::vector<Lookup> kept = history.Read();
  ASSERT_EQ(kept.size(), kHistoryKept);
  // With "last" there are 2 * kHistoryKept + 6 lookups, numbered from 0. Keeping the final
  // kHistoryKept of them drops the first kHistoryKept + 6, so the oldest one left is
  // w(kHistoryKept + 6).
  EXPECT_EQ(kept.front().headword, Numbered("w", kHistoryKept + 6));
  EXPECT_EQ(kept.back().headword, "last");
  // Counts the lines of the file itself rather than the lookups parsed from it, which shows that
  // the line that was no lookup is gone too.
  EXPECT_EQ(ReadLog(path).lines.size(), kHistoryKept);

  // With a small limit, the file never grows past about twice that.
  HistoryFile small(dir.path() / "small.txt", 10);
  std::size_t most = 0;
  for (int i = 0; i < 100; ++i) {
    small.Record({kJan31 + i, Numbered("s", i)});
    most = std::max(most, small.Read().size());
    // Checked after every record, so a compaction that lost or moved the newest lookup would show
    // at the step where it happened.
    ASSERT_EQ(small.Read().back().headword, Numbered("s", i));
  }
  // Twice the limit of 10 is 20, and the bound leaves ten more as slack. The check after it is the
  // lower side: compaction must not leave fewer than the limit.
  EXPECT_LE(most, 2 * 10 + 10u);
  EXPECT_GE(small.Read().size(), 10u);
}

// Clearing leaves an empty file in place instead of removing it. The permissions are compared as a
// whole, so any bit beyond reading and writing by the owner fails, and the same object must be
// able to record again afterwards.
TEST(HistoryTest, ClearEmptiesTheFileAndKeepsItPrivate) {
  TempDir dir;
  HistoryFile history(dir.path() / kHistoryFileName);
  history.Record({kJan31, "জল"});
  history.Clear();
  EXPECT_EQ(ReadFile((dir.path() / kHistoryFileName).string()), "");
  EXPECT_EQ(fs::status(dir.path() / kHistoryFileName).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  history.Record({kJan31 + 1, "কলম"});
  ASSERT_EQ(history.Read().size(), 1u);
  EXPECT_EQ(history.Read()[0].headword, "কলম");
}

TEST(HistoryTest, FilesLiveBesideTheDictionary) {
  EXPECT_EQ(HistoryFileOf("/home/u/.local/share/quillmere/0-Data.txt"),
            fs::path("/home/u/.local/share/quillmere/quillmere-history.txt"));
  // A dictionary path without a folder gives a bare file name, not one under the root folder.
  EXPECT_EQ(HistoryFileOf("0-Data.txt"), fs::path("quillmere-history.txt"));
}

TEST(HistoryRecorderTest, WritesInOrderOnItsThreadAndClearDropsWhatIsQueued) {
  TempDir dir;
  const fs::path path = dir.path() / kHistoryFileName;
  {
    HistoryRecorder recorder(path);
    for (int i = 0; i < 50; ++i) recorder.Record({kJan31 + i, Numbered("w", i)});
    // Flush returns the lookups still queued when its time is up, so an empty result means the
    // thread has taken them all and the file can be read.
    EXPECT_TRUE(recorder.Flush(std::chrono::seconds(20)).empty());
    const std::vector<Lookup> written = HistoryFile(path).Read();
    ASSERT_EQ(written.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(written[i].headword, Numbered("w", i));

    // The thread may have written some of these by the time Clear is called, so Clear has to empty
    // the file as well as drop the queue. A lookup recorded after it must survive.
    for (int i = 0; i < 50; ++i) recorder.Record({kJan31 + i, "secret"});
    recorder.Clear();
    recorder.Record({kJan31, "after"});
  }  // the destructor writes what is queued
  const std::vector<Lookup> left = HistoryFile(path).Read();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].headword, "after");
}

TEST(HistoryRecorderTest, AFileLockedByAnotherProgramKeepsTheLookupsQueuedAndIsReportedOnce) {
  TempDir dir;
  const fs::path path = dir.path() / kHistoryFileName;
  WriteFile(path.string(), "");
  ::chmod(path.c_str(), 0600);
  // Held through a pointer so that the lock can be let go in the middle of the test, while the
  // recorder lives on.
  auto other = std::make_unique<testing::LockHolder>(path.string(), testing::LockStyle::FlockExclusive);
  ASSERT_TRUE(other->held());
  HistoryRecorder recorder(path);
  recorder.Record({kJan31, "a"});
  recorder.Record({kJan31 + 1, "b"});
  // "a" waits for the lock (a second) meanwhile, "b" behind it.
  std::vector<Lookup> queued = recorder.Flush(std::chrono::milliseconds(100));
  // The thread may not have taken "a" yet at the first look, which would leave two queued. Asking
  // again up to 50 times covers a slow start. Once "a" is taken it no longer counts as queued, and
  // just "b" remains.
  for (int i = 0; i < 50 && queued.size() == 2; ++i) queued = recorder.Flush(std::chrono::milliseconds(10));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].headword, "b");
  // The lock is still held here, so the queue empties because the waits for it ran out, not
  // because anything was written.
  EXPECT_TRUE(recorder.Flush(std::chrono::seconds(20)).empty());
  // Two lookups failed but there is one message, and taking it clears it: the second call finds
  // nothing.
  EXPECT_EQ(recorder.TakeFailure(), "Unable to create file \"" + path.string() + "\"");
  EXPECT_EQ(recorder.TakeFailure(), std::nullopt);
  other.reset();
  recorder.Record({kJan31 + 2, "c"});
  EXPECT_TRUE(recorder.Flush(std::chrono::seconds(20)).empty());
  EXPECT_EQ(recorder.TakeFailure(), std::nullopt);
  // The one lookup in the file is "c". "a" and "b" were given up when their waits ended and are
  // not tried again once the lock is free.
  ASSERT_EQ(HistoryFile(path).Read().size(), 1u);
}

}  // namespace
}  // namespace quillmere
