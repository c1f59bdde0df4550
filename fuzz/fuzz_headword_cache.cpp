// Exact lookups through a headword index that was damaged or forged: bits
// flipped, cut short, lengthened, replaced by other bytes, or written with
// valid checksums around entries that point anywhere. A lookup never gives a
// line whose headword is not the word, nor a line twice, and through a
// damaged index (anything but a forged one) gives exactly the lines a scan
// of the file gives.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/HeadwordIndex.h"
#include "cli/commands/Lookup.h"
#include "core/DataFile.h"
#include "core/WordList.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

std::string CacheFileOf(const std::filesystem::path& cache) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(cache))
    if (e.path().extension() == ".idx") return e.path().string();
  return {};
}

void CheckCache(FuzzedDataProvider& in) {
  static const ProcessTempDir dir;
  static const bool cacheSet = ::setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1) == 0;
  FUZZ_CHECK(cacheSet);
  const std::string path = dir.File("0-Data.txt");
  std::filesystem::remove_all(dir.File("cache"));

  // Lines with headwords that repeat, and others.
  static const char* const kWords[] = {"a", "ab", "জল", "জলা", "x y", " "};
  std::string text;
  std::vector<std::string> words{"absent"};
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 200); n > 0 && in.remaining_bytes() > 0; --n) {
    std::string line;
    if (in.ConsumeBool()) {
      line = kWords[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
      line += " [ p ]  " + in.ConsumeRandomLengthString(24);
    } else {
      line = in.ConsumeRandomLengthString(24);
    }
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    const std::string_view headword = HeadwordOf(line);
    if (!headword.empty()) words.emplace_back(headword);
    static const char* const kEnds[] = {"\r\n", "\n", "\r"};
    text += line + kEnds[in.ConsumeIntegralInRange<int>(0, 2)];
  }
  text += "a [ p ]  never empty\r\n";
  words.emplace_back("a");
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  WriteOldFile(path, text);
  struct stat st {};
  FUZZ_CHECK(::stat(path.c_str(), &st) == 0);
  const EntryList lines = EntryList::FromText(text);
  auto expected = [&](std::string_view word) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (HeadwordOf(lines[i]) == word) found.emplace_back(lines[i]);
    return found;
  };
  auto lookUp = [&](std::string_view word) {
    return cli::commands::FindHeadwordLines(path, word, {}, SIZE_MAX, nullptr, 0);
  };

  const int mode = in.ConsumeIntegralInRange<int>(0, 2);
  if (mode == 2) {
    // Entries from the input, with valid checksums.
    std::vector<cli::HeadwordIndex::Entry> entries(in.ConsumeIntegralInRange<std::size_t>(0, 600));
    for (auto& e : entries) {
      e.hash = in.ConsumeBool() ? cli::HashHeadword(words[in.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)])
                                : in.ConsumeIntegral<std::uint64_t>();
      e.offset = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint64_t>(0, text.size() + 2)
                                  : in.ConsumeIntegral<std::uint64_t>();
    }
    if (in.ConsumeBool())
      std::sort(entries.begin(), entries.end(),
                [](const auto& a, const auto& b) { return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset; });
    FUZZ_CHECK(cli::HeadwordIndex::Store(path, st, entries));
  } else {
    FUZZ_CHECK(lookUp(words.back()) == expected(words.back()));  // makes and stores the index
    const std::string stored = CacheFileOf(dir.File("cache"));
    FUZZ_CHECK(!stored.empty());
    std::string bytes = ReadFileBytes(stored);
    if (mode == 0) {
      for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 8); n > 0 && !bytes.empty(); --n)
        bytes[in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] ^= in.ConsumeIntegralInRange<char>(1, 127);
      if (in.ConsumeBool()) bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() + 64), '\0');
    } else {
      bytes = in.ConsumeRemainingBytesAsString();
    }
    WriteOldFile(stored, bytes);
  }
  for (const std::string& word : words) {
    const std::vector<std::string> got = lookUp(word), want = expected(word);
    if (mode == 2) {
      // A forged index may leave lines out, never add or repeat one.
      std::size_t k = 0;
      for (const std::string& line : got) {
        while (k < want.size() && want[k] != line) ++k;
        FUZZ_CHECK(k < want.size());
        ++k;
      }
    } else {
      FUZZ_CHECK(got == want);
    }
  }
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckCache(in);
  return 0;
}
