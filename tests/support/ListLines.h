// The lines of a description box taken from a list of strings.
#pragma once

#include <QStringList>

#include "windows/textview/TextView.h"

namespace quillmere::testing {

class ListLines : public quillmere::windows::textview::LineSource {
 public:
  explicit ListLines(QStringList lines) : lines_(std::move(lines)) {}
  std::size_t count() const override { return std::size_t(lines_.size()); }
  QString line(std::size_t i) const override { return lines_.at(qsizetype(i)); }

 private:
  QStringList lines_;
};

}  // namespace quillmere::testing
