// The lines of a large read-only text, produced on demand: what a TextView
// shows when given lines.
#pragma once

#include <cstddef>

#include <QString>

namespace quillmere::windows::textview {
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual std::size_t count() const = 0;
  // Line i (< count()), without line break.
  virtual QString line(std::size_t i) const = 0;
};

}  // namespace quillmere::windows::textview
