// The store of kept versions: versions kept as line differences rebuild
// byte for byte, and pruning never takes a version another program still
// holds open for writing.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/file/FileVersions.h"
#include "core/file/LineDifference.h"
#include "tests/support/TempDir.h"

namespace quillmere::file {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(LineDifference, RebuildsEveryTextFromItsSuccessor) {
  const struct {
    const char* name;
    std::string text, base;
  } cases[] = {
      {"a line added after", "a\r\nc\r\n", "a\r\nb\r\nc\r\n"},
      {"a line removed after", "a\r\nb\r\nc\r\n", "a\r\nc\r\n"},
      {"lines moved", "c\r\nb\r\na\r\n", "a\r\nb\r\nc\r\n"},
      {"no last line break", "a\r\nb", "a\r\nb\r\n"},
      {"lone CRs", "a\rb\rc\r", "a\rc\r"},
      {"repeated lines", "a\na\na\nb\n", "a\nb\na\n"},
      {"nothing shared", "x\ny\n", "a\nb\n"},
      {"empty text", "", "a\n"},
      {"empty base", "a\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string difference = MakeDifference(c.text, c.base);
    EXPECT_EQ(ApplyDifference(difference, c.base), c.text);
    // Damaged, cut, or applied to another base: nothing, or the text itself.
    for (std::size_t at = 0; at < difference.size(); ++at) {
      std::string flipped = difference;
      flipped[at] ^= 0x20;
      const std::optional<std::string> rebuilt = ApplyDifference(flipped, c.base);
      EXPECT_TRUE(!rebuilt || *rebuilt == c.text) << at;
    }
    EXPECT_FALSE(ApplyDifference(difference.substr(0, difference.size() - 1), c.base));
    const std::optional<std::string> shifted = ApplyDifference(difference, "z\n" + c.base);
    EXPECT_TRUE(!shifted || *shifted == c.text);
  }
}

// Twelve versions in the store; another process appends to the oldest
// through a descriptor it keeps. Pruning to ten leaves that one whole and
// removes others, and a listing orders them by their sequence.
TEST(VersionStore, PruningNeverTakesAVersionAnotherProgramWritesInto) {
  TempDir dir;
  const std::string data = dir.File("0-Data.txt");
  WriteFile(data, "a [ a ]  a\r\n");
  std::optional<VersionStore> store = VersionStore::Open(data, true);
  ASSERT_TRUE(store);
  std::vector<std::string> texts{""};
  for (int i = 0; i < 12; ++i) {
    texts.push_back(texts.back() + "w" + std::to_string(i) + " [ w ]  word\r\n");
    store->Keep(texts.back(), VersionKind::Copy);
  }
  const std::vector<Version> before = store->List();
  ASSERT_EQ(before.size(), 12u);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].state.seq, i + 1);

  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open(before[0].path.c_str(), O_WRONLY | O_APPEND);
    char go = fd >= 0 ? 'y' : 'n';
    if (::write(ready[1], &go, 1) != 1 || ::read(done[0], &go, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  store->Prune(texts.back().size());
  const std::vector<Version> after = store->List();
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ::waitpid(writer, &status, 0);

  ASSERT_EQ(after.size(), 10u);
  EXPECT_EQ(after.front().name, before[0].name);
  EXPECT_TRUE(after.front().whole);
  EXPECT_EQ(after[1].name, before[3].name);
  EXPECT_EQ(after.back().name, before.back().name);
  // The older ones are differences now, and each still rebuilds.
  EXPECT_FALSE(after[1].whole);
  for (const Version& v : after) EXPECT_EQ(store->Content(v), texts[v.state.seq]) << v.name;
}

}  // namespace
}  // namespace quillmere::file
