// A description search's result as the lines of the description box.
#pragma once

#include <cstddef>
#include <utility>

#include <QString>

#include "core/DescriptionSearch.h"
#include "windows/platform/Utf8Text.h"
#include "windows/textview/LineSource.h"

namespace quillmere::windows {

// The lines of a description search result, made when the box shows them.
class SearchResultLines : public textview::LineSource {
 public:
  explicit SearchResultLines(SearchResultText text) : text_(std::move(text)) {}
  std::size_t count() const override { return text_.lineCount(); }
  QString line(std::size_t i) const override { return platform::FromBytes(text_.Line(i)); }

 private:
  SearchResultText text_;
};

}  // namespace quillmere::windows
