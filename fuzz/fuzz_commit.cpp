// Committing lines over a file another program changed, and reading a file
// whose reads fail part-way.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/EntryList.h"
#include "core/NewWordBatch.h"
#include "core/file/FileRead.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

std::size_t failAfter = 0;
ssize_t FailingPread(int fd, void* to, std::size_t length, off_t offset) {
  const std::size_t at = static_cast<std::size_t>(offset);
  if (at >= failAfter) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, to, std::min(length, failAfter - at), offset);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void CheckCommit(FuzzedDataProvider& in) {
  static const ProcessTempDir dir;
  const std::string path = dir.File("0-Data.txt");
  const bool fileExists = in.ConsumeBool();
  const std::string fileNow = in.ConsumeRandomLengthString();
  const EntryList known = EntryList::FromText(in.ConsumeRandomLengthString());
  const bool skip = in.ConsumeBool();
  const std::size_t readFailsAt = in.ConsumeIntegral<std::uint16_t>();
  std::vector<std::string> added = ConsumeStrings(in, 64);
  for (std::string& line : added) std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });

  std::filesystem::remove(path);
  if (fileExists) WriteOldFile(path, fileNow);

  // A read that fails before the end fails the load; it never gives fewer lines.
  if (fileExists && readFailsAt < fileNow.size()) {
    failAfter = readFailsAt;
    EntryList loaded;
    bool failed = false;
    try {
      LoadDataFile(path, loaded, {.read = &FailingPread});
    } catch (const FileError&) {
      failed = true;
    }
    FUZZ_CHECK(failed && loaded.empty());
  }

  const EntryList base = fileExists ? EntryList::FromText(fileNow) : known;
  const CommitResult result = CommitToDataFile(path, known, added, {skip ? Duplicates::Skip : Duplicates::Keep});
  FUZZ_CHECK(ReadBytes(path) == result.written.text());
  // Beside the file a commit leaves only its store of the versions it replaced.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    FUZZ_CHECK(e.path().filename() == "0-Data.txt" || e.path().filename() == ".0-Data.txt.versions");
  FUZZ_CHECK(result.added + result.present == added.size());
  if (!skip) {
    FUZZ_CHECK(result.written == SortEntries(base, added));
    return;
  }
  // Every line of the file stays; each added line is there, once if it is new.
  std::vector<std::string> expected = ToLines(base);
  for (const std::string& line : added)
    if (std::find(expected.begin(), expected.end(), line) == expected.end()) expected.push_back(line);
  std::sort(expected.begin(), expected.end(), EntryLess);
  FUZZ_CHECK(ToLines(result.written) == expected);
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckCommit(in);
  return 0;
}
