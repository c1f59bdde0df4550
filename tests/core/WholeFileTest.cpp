#include <sys/stat.h>

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "core/file/FileError.h"
#include "core/file/WholeFile.h"
#include "tests/support/TempDir.h"

namespace quillmere::file {
namespace {

using testing::ReadFile;
using testing::Strays;
using testing::TempDir;
using testing::WriteFile;

// Pieces small and large (past the writer's buffer), one written over, give
// the file exactly, with its mode, and leave no temporary file.
TEST(WholeFileWriter, PutsWhatWasWrittenInPlaceOfTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteFile(path, "old");
  const std::string large(3 << 20, 'x');
  std::optional<WholeFileWriter> out = WholeFileWriter::Start(path, 0640);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("head "));
  ASSERT_TRUE(out->Write(large));
  ASSERT_TRUE(out->Write(" tail"));
  ASSERT_TRUE(out->WriteAt(0, "HEAD"));
  EXPECT_EQ(ReadFile(path), "old");  // nothing shows before the commit
  ASSERT_EQ(out->Commit(WholeFileWriter::Put::Replace), Placed::Done);
  EXPECT_EQ(ReadFile(path), "HEAD " + large + " tail");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Strays(dir.path(), "out.txt"), std::vector<std::string>{});
}

// A writer that is not committed, and one that may not replace what is
// there, leave the old file as it was and nothing beside it.
TEST(WholeFileWriter, LeavesTheOldFileWhenNotPut) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteFile(path, "old");
  {
    std::optional<WholeFileWriter> dropped = WholeFileWriter::Start(path, 0600);
    ASSERT_TRUE(dropped && dropped->Write("new"));
  }
  std::optional<WholeFileWriter> out = WholeFileWriter::Start(path, 0600);
  ASSERT_TRUE(out && out->Write("new"));
  EXPECT_EQ(out->Commit(WholeFileWriter::Put::IfAbsent), Placed::Exists);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(Strays(dir.path(), "out.txt"), std::vector<std::string>{});

  EXPECT_FALSE(WholeFileWriter::Start(dir.File("no-folder/out.txt"), 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_THROW(WriteFileWhole(path, "new", 0600, false), FileError);
  WriteFileWhole(dir.File("made.txt"), "new", 0600, false);
  EXPECT_EQ(ReadFile(dir.File("made.txt")), "new");
}

}  // namespace
}  // namespace quillmere::file
