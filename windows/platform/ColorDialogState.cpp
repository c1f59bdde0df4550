/*
 * Loads a fixed table of custom colours into Qt's colour dialog, runs it modally and keeps the
 * confirmed colour for the next opening. A cancelled dialog leaves the kept colour as it was.
 */
#include "windows/platform/ColorDialogState.h"

#include <cstdint>

#include <QColorDialog>

namespace quillmere::windows::platform {
namespace {

// The custom colours, boxes A, B, ... in order, as 0xBBGGRR; the dialog has
// boxes for the first 16.
constexpr std::uint32_t kCustomColorsBgr[] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080, 0xC0C0C0, 0x0000FF,
    0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0,
};

// Red is the low byte: 0xF0CAA6 gives red 0xA6, green 0xCA and blue 0xF0.
QColor FromBgr(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

bool ColorDialogState::Execute(QWidget* parent) {
  int box = 0;
  // The custom colours belong to QColorDialog as a whole, not to one dialog, so they are set
  // before it is built.
  for (const std::uint32_t bgr : kCustomColorsBgr)
    if (box < QColorDialog::customCount()) QColorDialog::setCustomColor(box++, FromBgr(bgr));
  QColorDialog dialog(color_, parent);
  dialog.setObjectName(QStringLiteral("ColorDialog"));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  color_ = dialog.selectedColor();
  return true;
}

}  // namespace quillmere::windows::platform
