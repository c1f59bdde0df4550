// The colour dialog of a window, which remembers its colour.
#pragma once

#include <QColor>

class QWidget;

namespace quillmere::windows::platform {
// Opens Qt's colour dialog (not the native one) at the colour last confirmed
// in it, black at first. Each time it opens, its 16 custom colours are set to
// the program's table (what the user edited there is forgotten).
class ColorDialogState {
 public:
  QColor color() const { return color_; }
  // True when a colour was confirmed; color() then holds it.
  bool Execute(QWidget* parent);

 private:
  QColor color_ = Qt::black;
};

}  // namespace quillmere::windows::platform
