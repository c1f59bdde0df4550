/*
 * Ties the public index class to IndexData, which holds the tables, the line source and the owner
 * of their memory. An index comes from a build or, through FromTables, from stored bytes that must
 * pass two checks first. The accessors read from IndexData and cope with its absence.
 */
#include "find/SuggestionIndex.h"

#include <cstring>

#include "core/WordList.h"
#include "find/IndexData.h"
#include "find/Script.h"

namespace quillmere::find {

// With no default case, compilers can warn when a new reason lacks a text; the return after the
// switch serves values outside the enum.
std::string_view ReasonText(Reason reason) noexcept {
  switch (reason) {
    case Reason::Exact:
      return "exact";
    case Reason::Encoding:
      return "other encoding";
    case Reason::Spelling:
      return "other spelling";
    case Reason::Inflection:
      return "inflected form of";
    case Reason::Sound:
      return "sounds like";
    case Reason::Meaning:
      return "English meaning";
  }
  return "";
}

SuggestionIndex::SuggestionIndex() : d_(std::make_unique<IndexData>()) {}
// Defaulted here, not in the header, because unique_ptr can delete IndexData only where the type
// is complete.
SuggestionIndex::~SuggestionIndex() = default;
SuggestionIndex::SuggestionIndex(SuggestionIndex&&) noexcept = default;
SuggestionIndex& SuggestionIndex::operator=(SuggestionIndex&&) noexcept = default;
SuggestionIndex::SuggestionIndex(std::unique_ptr<IndexData> data) : d_(std::move(data)) {}

// The pointer is null after a move, and a moved-from index then counts as having no lines.
std::size_t SuggestionIndex::size() const noexcept { return d_ ? d_->source.count : 0; }
std::string_view SuggestionIndex::Tables() const noexcept { return d_ ? d_->tables : std::string_view(); }
std::size_t SuggestionIndex::MemoryBytes() const noexcept { return d_ ? sizeof(IndexData) + d_->owned.capacity() : 0; }

SuggestionIndex SuggestionIndex::Build(const EntryList& lines, std::stop_token stop) {
  LineSource source{lines.text(), lines.offsets(), lines.size()};
  auto keep = std::make_shared<EntryList>(lines);
  return Build(source, std::move(keep), std::move(stop));
}

std::optional<SuggestionIndex> SuggestionIndex::FromTables(std::string_view tables, LineSource source,
                                                           std::shared_ptr<const void> keepAlive,
                                                           const std::function<void(std::string_view)>& checked) {
  auto d = std::make_unique<IndexData>();
  d->tables = tables;
  d->source = source;
  d->keepAlive = std::move(keepAlive);
  // Consistent runs only once Attach has succeeded. On failure the IndexData goes, and its hold on
  // keepAlive with it.
  if (!d->Attach() || !d->Consistent(checked)) return std::nullopt;
  return SuggestionIndex(std::move(d));
}

}  // namespace quillmere::find
