// Headwords of arbitrary lines and prefix lookups in the word list.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"
#include "core/WordList.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

// The bytes before the first '[' less the one in front of it.
std::string_view ReferenceHeadword(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '[') continue;
    if (i < 2) return {};
    return line.substr(0, i - 1);
  }
  return {};
}

std::size_t NaiveFindPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
  if (prefix.empty()) return kNone;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (ReferenceHeadword(lines[i]).starts_with(prefix)) return i;
  return kNone;
}

void CheckHeadwords(FuzzedDataProvider& in) {
  const std::string query = in.ConsumeRandomLengthString(64);
  const std::vector<std::string> lines = ConsumeStrings(in, 64);
  const EntryList list = EntryList::FromLines(lines);
  const WordList words(list);
  FUZZ_CHECK(words.size() == lines.size());

  std::vector<std::string_view> prefixes{query};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view expected = ReferenceHeadword(lines[i]);
    const std::string_view got = HeadwordOf(lines[i]);
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(got.empty() || got.data() == lines[i].data());
    FUZZ_CHECK(words[i] == expected);
    FUZZ_CHECK(words[i].empty() || words[i].data() == list[i].data());
    // Prefixes that do occur: 1 to 5 bytes of each headword and the whole.
    for (std::size_t n = 1; n <= 5 && n <= expected.size(); ++n) prefixes.push_back(expected.substr(0, n));
    prefixes.push_back(expected);
  }
  for (const std::string_view prefix : prefixes) FUZZ_CHECK(words.FindPrefix(prefix) == NaiveFindPrefix(lines, prefix));
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckHeadwords(in);
  return 0;
}
