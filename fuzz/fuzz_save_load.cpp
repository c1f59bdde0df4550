// Saving arbitrary lines and loading them back.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/DataFile.h"
#include "core/EntryList.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

// Saves a list of lines, then checks the result twice: first the raw bytes on disk against text
// joined here with CR LF, then the list that LoadDataFile reads back. The directory is kept
// between runs, so later saves replace an existing file.
void CheckRoundTrip(FuzzedDataProvider& in) {
  std::vector<std::string> lines = ConsumeStrings(in, 256);
  // A line holding a break would come back as two: "a\nb" would load as "a" and "b".
  for (std::string& line : lines) std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
  const EntryList list = EntryList::FromLines(lines);

  static const ProcessTempDir dir;
  const std::string path = dir.File("0-Data.txt");
  SaveDataFile(path, list);

  std::string expected;
  for (const std::string& line : lines) expected.append(line).append("\r\n");
  std::ifstream file(path, std::ios::binary);
  FUZZ_CHECK(std::string(std::istreambuf_iterator<char>(file), {}) == expected);
  // Nothing is left beside the file but the store of the versions it replaced.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    FUZZ_CHECK(e.path().filename() == "0-Data.txt" || e.path().filename() == ".0-Data.txt.versions");

  EntryList loaded;
  // Empty means no lines at all; one empty line is saved as CR LF and must give Loaded.
  FUZZ_CHECK(LoadDataFile(path, loaded) == (lines.empty() ? LoadOutcome::Empty : LoadOutcome::Loaded));
  FUZZ_CHECK(ToLines(loaded) == lines);
  FUZZ_CHECK(loaded.text() == expected);
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckRoundTrip(in);
  return 0;
}
