// The font dialog of a window, which remembers its font and colour.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace quillmere::windows::platform {
// A dialog made of Qt's font chooser (not the native one, which offers
// underline and strike-out too), a colour choice below it, and OK and Cancel.
// It opens at the font and colour last confirmed in it.
//
// The chooser is a QFontDialog without buttons, embedded as a widget: Qt's
// public way to add to it. Accepting or rejecting the chooser itself does the
// same to the whole dialog.
class FontDialogState {
 public:
  QFont font() const { return font_; }
  QColor color() const { return color_; }
  // True when a font was confirmed; font() and color() then hold it.
  bool Execute(QWidget* parent);

 private:
  QFont font_;
  QColor color_ = Qt::black;
};

}  // namespace quillmere::windows::platform
