// Splitting arbitrary bytes into lines, in memory and through the data file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataFile.h"
#include "core/EntryList.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

// CR LF, a lone CR and LF each end a line; what follows the last break is a
// line when not empty.
std::vector<std::string> ReferenceSplit(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

void CheckSplit(std::string_view text) {
  const EntryList list = EntryList::FromText(text);
  std::string joined;
  for (std::size_t i = 0; i < list.size(); ++i) {
    FUZZ_CHECK(list[i].find_first_of("\r\n") == std::string_view::npos);
    joined.append(list[i]).append("\r\n");
  }
  FUZZ_CHECK(joined == list.text());
  FUZZ_CHECK(ToLines(list) == ReferenceSplit(text));
  FUZZ_CHECK(EntryList::FromText(list.text()) == list);
  FUZZ_CHECK(list.offset(list.size()) == list.text().size());

  static const ProcessTempDir dir;
  const std::string path = dir.File("0-Data.txt");
  WriteOldFile(path, text);
  EntryList loaded;
  const LoadOutcome outcome = LoadDataFile(path, loaded);
  FUZZ_CHECK(outcome == (text.empty() ? LoadOutcome::Empty : LoadOutcome::Loaded));
  FUZZ_CHECK(loaded == list);
  FUZZ_CHECK(loaded.text() == list.text());
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillmere::fuzz::CheckSplit(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
