// A picture of the screen around the mouse pointer: on X11 straight from the
// X server, on Wayland through the desktop portal's Screenshot, where the
// portal may ask the user first and lets them choose the area.
#pragma once

#include <functional>

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

namespace quillmere::windows::platform {
struct ScreenShot {
  QImage image;     // 32-bit RGB; null when none could be taken
  QPoint pointer;   // the pointer in the image (on Wayland, the centre of the area chosen)
  QPoint origin;    // the image's top left corner on the screen
  QString failure;  // why there is no image
};

// Takes the area of at most `size` around the pointer and hands it to
// `done`: at once on X11; on Wayland when the portal answers, unless
// `context` is gone by then.
void CaptureAroundPointer(QObject* context, QSize size, std::function<void(ScreenShot)> done);

}  // namespace quillmere::windows::platform
