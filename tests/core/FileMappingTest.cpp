// A mapped dictionary against the programs that write the file meanwhile:
// each is a real process, and whatever it does, the mapped bytes stay what
// was mapped and the program never faults.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "core/DataFile.h"
#include "core/file/FileLocks.h"
#include "core/file/FileMapping.h"
#include "tests/support/StoppedWhile.h"
#include "tests/support/TempDir.h"

namespace quillmere::file {
namespace {

using testing::ReadFile;
using testing::StopWhile;
using testing::TempDir;
using testing::WriteFile;

// Large enough to be mapped by a load: lines of distinct text.
std::string Dictionary(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text +=
        "word" + std::to_string(i) + " [ w" + std::to_string(i) + " ]  a meaning of word " + std::to_string(i) + "\r\n";
  return text;
}

std::shared_ptr<const FileMapping> MapFile(const std::string& path, bool leased = true) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return nullptr;
  auto mapped = FileMapping::Map(fd, static_cast<std::size_t>(st.st_size), leased);
  ::close(fd);
  return mapped;
}

TEST(FileMapping, AWriterWaitsUntilTheBytesAreAPrivateCopy) {
  struct Case {
    const char* name;
    const char* command;  // on the file "$f"
    const char* after;    // what the file holds then, from its start
  };
  const Case cases[] = {
      {"an editor saving in place", "printf 'new\\r\\n' > \"$f\"", "new\r\n"},
      // truncate opens without waiting: refused while the copy is made, it
      // goes through when tried again.
      {"a program cutting it", "until truncate -s 10 \"$f\" 2>/dev/null; do sleep 0.01; done", "word0 [ w0"},
      {"a program appending", "printf 'x\\r\\n' >> \"$f\"", "word0 [ w0 ]"},
      {"a program writing into it", "printf 'XXXX' | dd of=\"$f\" conv=notrunc status=none", "XXXX0 [ w0 ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("0-Data.txt");
    const std::string text = Dictionary(6 << 20);
    WriteFile(path, text);
    const auto mapped = MapFile(path);
    ASSERT_NE(mapped, nullptr) << "no read lease on a local file of this user";
    ASSERT_EQ(mapped->bytes(), text);
    mapped->Release();  // pages mapped again later come from the copy

    const auto start = std::chrono::steady_clock::now();
    const std::string command = std::string("f='") + path + "'; " + c.command;
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The kernel gives a holder that never answers 45 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    EXPECT_TRUE(mapped->copied());
    EXPECT_FALSE(mapped->damaged());
    EXPECT_FALSE(mapped->missed());
    EXPECT_TRUE(mapped->Sound());
    EXPECT_TRUE(mapped->bytes() == text) << "the mapped bytes changed";
    EXPECT_TRUE(ReadFile(path).starts_with(c.after));
    mapped->Release();  // a copy keeps its pages
    EXPECT_TRUE(mapped->bytes() == text);
  }
}

TEST(FileMapping, NoLeaseWhileAnotherOpenCanWriteTheFile) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteFile(path, Dictionary(1 << 20));
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(MapFile(path), nullptr);
  ::close(writer);
}

TEST(FileMapping, WithoutALeaseWhatIsCutOffReadsAsZeros) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  const std::string text = Dictionary(1 << 20);
  WriteFile(path, text);
  const auto mapped = MapFile(path, false);
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), 100000), 0);

  const std::string_view bytes = mapped->bytes();
  EXPECT_EQ(bytes.substr(0, 100000), std::string_view(text).substr(0, 100000));
  // Read past the cut: no fault, zeros from the first page no longer covered.
  EXPECT_EQ(bytes.substr(bytes.size() - 4096).find_first_not_of('\0'), std::string_view::npos);
  EXPECT_TRUE(mapped->damaged());
}

TEST(DataFile, ASaveOverAMappedDictionaryWaitsForTheCopyAndKeepsTheLinesShown) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  const std::string text = Dictionary(6 << 20);
  WriteFile(path, text);
  EntryList lines;
  LoadedFile loaded;
  const MapLarge map;
  ASSERT_EQ(LoadDataFile(path, lines, {.loaded = &loaded, .map = &map}), LoadOutcome::Loaded);
  ASSERT_NE(loaded.mapping, nullptr) << "no read lease on a local file of this user";
  ASSERT_EQ(lines.text(), text);
  const std::string first(lines[0]);

  SaveDataFile(path, EntryList::FromText("only [ o ]  one\r\n"));
  EXPECT_EQ(ReadFile(path), "only [ o ]  one\r\n");
  EXPECT_TRUE(lines.text() == text);
  EXPECT_EQ(lines[0], first);
  // Its own save let its lease go and took it back: the file it replaced
  // was never written, so nothing was copied.
  EXPECT_FALSE(loaded.mapping->copied());
  EXPECT_TRUE(loaded.mapping->Sound());
}

// This program's own lock for writing (its Ok) lets its lease go instead of
// breaking it, which would copy every byte; the lease is taken again after,
// and a file written in place meanwhile counts as lost.
TEST(FileMapping, ItsOwnLockLetsTheLeaseGoAndTakesItAgain) {
  for (const bool writeInPlace : {false, true}) {
    SCOPED_TRACE(writeInPlace ? "written in place under the lock" : "nothing written");
    TempDir dir;
    const std::string path = dir.File("0-Data.txt");
    const std::string text = Dictionary(6 << 20);
    WriteFile(path, text);
    const auto mapped = MapFile(path);
    ASSERT_NE(mapped, nullptr) << "no read lease on a local file of this user";
    {
      const Target target = LockTarget(path, Clock::now() + std::chrono::seconds(5));
      ASSERT_TRUE(target.exists);
      EXPECT_FALSE(mapped->copied());
      if (writeInPlace) {
        ASSERT_EQ(::pwrite(target.fd.get(), "XXXX", 4, 0), 4);
      }
    }
    EXPECT_EQ(mapped->missed(), writeInPlace);
    EXPECT_EQ(mapped->Sound(), !writeInPlace);
    if (writeInPlace) continue;
    EXPECT_FALSE(mapped->copied());
    // Guarded again: another program's write waits for the copy.
    ASSERT_EQ(std::system(("printf 'new\\r\\n' > '" + path + "'").c_str()), 0);
    EXPECT_TRUE(mapped->copied());
    EXPECT_TRUE(mapped->bytes() == text);
    EXPECT_TRUE(mapped->Sound());
  }
}

// Stopped (a debugger, a frozen session) while another program saves the
// file in place: the kernel stops waiting for the answer and lets the write
// go on. Woken, the mapping tells that its bytes are not what was mapped.
TEST(FileMapping, AProgramStoppedPastTheBreakTimeFindsItsBytesLost) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  const std::string text = Dictionary(6 << 20);
  WriteFile(path, text);
  const auto mapped = MapFile(path);
  ASSERT_NE(mapped, nullptr) << "no read lease on a local file of this user";
  ASSERT_TRUE(mapped->Sound());
  ASSERT_TRUE(StopWhile("printf 'new\\r\\n' > '" + path + "'"));
  EXPECT_EQ(ReadFile(path), "new\r\n");
  // Asked at once on waking, before the guard thread may have run.
  EXPECT_FALSE(mapped->Sound());
  EXPECT_TRUE(mapped->missed());
  EXPECT_TRUE(mapped->copied());
}

}  // namespace
}  // namespace quillmere::file
