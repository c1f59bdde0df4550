// The lines of a large read-only text, produced on demand: what a MemoView
// shows when given lines.
#pragma once

#include <cstddef>

#include <QString>

class MemoLines {
 public:
  virtual ~MemoLines() = default;
  virtual std::size_t count() const = 0;
  // Line i (< count()), without line break.
  virtual QString line(std::size_t i) const = 0;
};
