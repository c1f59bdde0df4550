// The suggestion engine on arbitrary lines and queries: no crash, at most
// the suggestions asked for, each a line of the list, an exact headword
// first; the stored tables give the same suggestions, and damaged tables are
// refused or read without a crash.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"
#include "core/WordList.h"
#include "find/Script.h"
#include "find/SuggestionIndex.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

bool PlainEnds(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  return !s.empty() && !space(s.front()) && !space(s.back());
}

void CheckSuggestions(FuzzedDataProvider& in) {
  const std::size_t max = in.ConsumeIntegralInRange<std::size_t>(0, 12);
  const std::size_t flip = in.ConsumeIntegral<std::size_t>();
  std::vector<std::string> queries = ConsumeStrings(in, 4);
  const std::vector<std::string> lines = ConsumeStrings(in, 48);
  const EntryList list = EntryList::FromLines(lines);
  const find::SuggestionIndex index = find::SuggestionIndex::Build(list);
  for (const std::string& l : lines) queries.emplace_back(HeadwordOf(l));

  const find::LineSource source{list.text(), list.offsets(), list.size()};
  const std::string tables(index.Tables());
  const auto read = find::SuggestionIndex::FromTables(tables, source, nullptr);
  FUZZ_CHECK(read.has_value());
  std::string damaged = tables;
  if (!damaged.empty()) damaged[flip % damaged.size()] ^= static_cast<char>(1 + flip / damaged.size() % 255);
  const auto broken = find::SuggestionIndex::FromTables(damaged, source, nullptr);

  for (const std::string& q : queries) {
    const std::vector<find::Suggestion> got = index.Suggest(q, max);
    FUZZ_CHECK(got.size() <= max);
    for (const find::Suggestion& s : got) FUZZ_CHECK(s.line < list.size());
    const std::vector<find::Suggestion> again = read->Suggest(q, max);
    FUZZ_CHECK(again.size() == got.size());
    for (std::size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(again[i].line == got[i].line);
    if (broken)
      for (const find::Suggestion& s : broken->Suggest(q, max)) FUZZ_CHECK(s.line < list.size());

    // A headword typed as it stands comes first, as an exact match.
    bool isHeadword = false;
    for (std::size_t i = 0; i < list.size() && !isHeadword; ++i) isHeadword = HeadwordOf(list[i]) == q;
    const std::string c = find::Canonical(q);
    if (isHeadword && max > 0 && PlainEnds(q) && q.size() <= 1000 && !c.empty() && c.size() <= 255 &&
        !find::ExtendsCluster(static_cast<unsigned char>(c[0]))) {
      FUZZ_CHECK(!got.empty());
      FUZZ_CHECK(got[0].reason == find::Reason::Exact);
      FUZZ_CHECK(HeadwordOf(list[got[0].line]) == q);
    }
  }
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckSuggestions(in);
  return 0;
}
