// The suggestion engine: for what a user typed, the headwords they most
// likely mean, best first, each with the reason it was suggested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"
#include "find/LineSource.h"

namespace quillmere::find {

// Why a headword was suggested.
enum class Reason {
  Exact,       // the headword is the query, byte for byte
  Encoding,    // the same text in another Unicode encoding
  Spelling,    // another spelling of the query, or one a few letters away
  Inflection,  // the base form of an inflected query (বইগুলো → বই, লিখেছে → লেখা)
  Sound,       // Latin letters that sound like the headword
  Meaning,     // an English query found in the entry's description
};

// Short English text for people: "exact", "other encoding", "other spelling",
// "inflected form of", "sounds like", "English meaning".
std::string_view ReasonText(Reason reason) noexcept;

struct Suggestion {
  std::size_t line;  // the entry line (its index in the lines the index was built from)
  Reason reason;
  int score;  // lower is better; the list is ordered by it
};

// Whether the user knows the entry line (looked its headword up or marked it
// before).
using KnownLine = std::function<bool(std::size_t line)>;

// The index of one state of the dictionary's lines. Immutable once built, so
// that any number of threads may call Suggest at once.
//
// One suggestion a headword (the first line that has it, or for an English
// meaning the line whose description matched best): Exact, then Encoding,
// then spellings that only exchange letters of one sound, inflections,
// other spellings, sounds and meanings by their distance. A Latin query that
// is also an English word gets both kinds when both exist. Headwords longer
// than 255 bytes are left out.
struct IndexData;

class SuggestionIndex {
 public:
  // An index of no lines: suggests nothing.
  SuggestionIndex();
  ~SuggestionIndex();
  SuggestionIndex(SuggestionIndex&&) noexcept;
  SuggestionIndex& operator=(SuggestionIndex&&) noexcept;

  // Builds the index of `lines`, keeping a copy of the list (which shares its
  // buffer). Safe on a worker thread while other threads read `lines`. When
  // `stop` is requested meanwhile, gives an empty index soon after.
  static SuggestionIndex Build(const EntryList& lines, std::stop_token stop = {});

  // Builds the index of the lines of `source`, which must stay valid as long
  // as the index and `keepAlive` hold it. The build reads the lines once, in
  // order (a large file in two halves on two threads), and tells `done` now
  // and then a range [begin, end) of source.text it reads no more.
  static SuggestionIndex Build(LineSource source, std::shared_ptr<const void> keepAlive, std::stop_token stop = {},
                               const std::function<void(std::uint64_t, std::uint64_t)>& done = {});

  // Up to `max` suggestions for `query` (UTF-8), best first; among those that
  // tie, the lines `known` knows first. Never throws on bad input: invalid
  // UTF-8, a query of over 1,000 bytes, one of combining marks only or of
  // white space only gives none.
  std::vector<Suggestion> Suggest(std::string_view query, std::size_t max = 10, const KnownLine& known = {}) const;

  // The bytes of the index's tables (without the lines), for storing it.
  std::string_view Tables() const noexcept;

  // The index stored as Tables(), over `source` (the same lines it was built
  // from), or nothing when the tables are inconsistent with themselves or
  // with the number of lines: they are checked, never trusted. `checked` is
  // told each part of `tables` the check is done with.
  static std::optional<SuggestionIndex> FromTables(std::string_view tables, LineSource source,
                                                   std::shared_ptr<const void> keepAlive,
                                                   const std::function<void(std::string_view)>& checked = {});

  // Heap bytes the index holds beside the lines.
  std::size_t MemoryBytes() const noexcept;

  std::size_t size() const noexcept;  // the number of lines

 private:
  explicit SuggestionIndex(std::unique_ptr<IndexData> data);
  static SuggestionIndex BuildStoppable(LineSource source, std::shared_ptr<const void> keepAlive,
                                        const std::stop_token& stop,
                                        const std::function<void(std::uint64_t, std::uint64_t)>& done);
  std::unique_ptr<IndexData> d_;
};

}  // namespace quillmere::find
