/*
 * Takes the picture by one of two routes, chosen by Qt's platform name. On xcb it reads the root
 * window's pixels over the X connection Qt already has and calls `done` before returning.
 * Elsewhere it sends a Screenshot request over the session bus, and a QObject owned by the context
 * waits for the portal's Response signal, hands over the result and deletes itself. Both routes
 * cut the picture with Around() and fill the same ScreenShot, where a null image comes with a
 * failure text.
 */
#include "windows/platform/ScreenCapture.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

namespace quillmere::windows::platform {
namespace {

// The part of `screen` (w x h) of at most `size` around `pointer`.
QRect Around(QPoint pointer, QSize size, QSize screen) {
  // Shrunk to the screen first, so that the upper bounds below are never negative, as std::clamp
  // needs. Near an edge the area is shifted, not cut: on a screen 1920 wide, with a width of 400
  // and the pointer at 1900, x would be 1700 and becomes 1520.
  const int w = std::min(size.width(), screen.width()), h = std::min(size.height(), screen.height());
  const int x = std::clamp(pointer.x() - w / 2, 0, screen.width() - w);
  const int y = std::clamp(pointer.y() - h / 2, 0, screen.height() - h);
  return {x, y, w, h};
}

ScreenShot FromX11(QSize size) {
  ScreenShot shot;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Borrowed from Qt, so it must not be disconnected here.
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) {
    shot.failure = QStringLiteral("No connection to the X server.");
    return shot;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t root = screen->root;
  // xcb replies are allocated with malloc and belong to the caller, hence std::free. Without a
  // reply, Qt's own idea of the cursor position serves.
  std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
      xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr), &std::free);
  const QPoint at = pointer ? QPoint(pointer->root_x, pointer->root_y) : QCursor::pos();
  const QRect area = Around(at, size, QSize(screen->width_in_pixels, screen->height_in_pixels));
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x()),
                                        static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                                        static_cast<uint16_t>(area.height()), ~0u),
                          nullptr),
      &std::free);
  // A failed request gives no reply and a length of 0. The length is checked before QImage gets
  // the bytes, since QImage cannot tell that a buffer is too short: 400 x 300 pixels need 480000
  // bytes.
  const int length = image ? xcb_get_image_data_length(image.get()) : 0;
  // 24 and 32 bits deep are 4 bytes a pixel, blue first: what QImage's RGB32 is.
  if (!image || (image->depth != 24 && image->depth != 32) || area.height() == 0 ||
      length < 4 * area.width() * area.height()) {
    shot.failure = QStringLiteral("The X server gave no picture of the screen.");
    return shot;
  }
  // Taken from the length and not from the width, so that padding at the end of a row is counted;
  // 480000 bytes in 300 rows give 1600. The height was found not to be 0 above.
  const int stride = length / area.height();
  // This QImage only refers to the reply's bytes, which are freed on return; copy() gives the shot
  // pixels of its own.
  shot.image =
      QImage(xcb_get_image_data(image.get()), area.width(), area.height(), stride, QImage::Format_RGB32).copy();
  shot.pointer = at - area.topLeft();
  shot.origin = area.topLeft();
  return shot;
}

// The portal's answer to one Screenshot request.
class PortalAnswer : public QObject {
  Q_OBJECT

 public:
  // As a child of the context it is deleted with it, and `done` with it, so no answer reaches a
  // context that has gone.
  PortalAnswer(QObject* context, QSize size, std::function<void(ScreenShot)> done)
      : QObject(context), size_(size), done_(std::move(done)) {}

 public slots:
  void response(uint code, const QVariantMap& results) {
    ScreenShot shot;
    // Empty when the results have no uri or it is not a file URL; that ends as a failure like a
    // code other than 0.
    const QString file = QUrl(results.value(QStringLiteral("uri")).toString()).toLocalFile();
    const QImage whole = code == 0 && !file.isEmpty() ? QImage(file) : QImage();
    if (whole.isNull()) {
      shot.failure = code == 1 ? QStringLiteral("The screenshot was cancelled.")
                               : QStringLiteral("The desktop gave no screenshot.");
    } else {
      // The middle of the picture stands in for the pointer: 800 x 600 with a size of 400 x 300
      // gives an area from (200, 150) and a pointer at (200, 150) in it.
      const QRect area = Around(QPoint(whole.width() / 2, whole.height() / 2), size_, whole.size());
      shot.image = whole.copy(area).convertToFormat(QImage::Format_RGB32);
      shot.pointer = QPoint(whole.width() / 2, whole.height() / 2) - area.topLeft();
      // Worked back from the cursor, so that origin plus pointer gives the position Qt reports.
      shot.origin = QCursor::pos() - shot.pointer;
    }
    done_(std::move(shot));
    deleteLater();
  }

 private:
  QSize size_;
  std::function<void(ScreenShot)> done_;
};

void FromPortal(QObject* context, QSize size, std::function<void(ScreenShot)> done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString token = QStringLiteral("quillmere%1").arg(QRandomGenerator::global()->generate());
  // The portal builds the request's object path from the caller's unique bus name and the token,
  // so the path is known before the call: ":1.42" becomes "1_42".
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  auto* answer = new PortalAnswer(context, size, std::move(done));
  // Listening before asking, so that no answer is missed.
  bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), path, QStringLiteral("org.freedesktop.portal.Request"),
              QStringLiteral("Response"), answer, SLOT(response(uint, QVariantMap)));
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
  // Interactive: the user chooses the area, since Wayland tells no program
  // where the pointer is.
  call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), true}};
  // Waits up to five seconds, but only for the request to be accepted; the picture comes later by
  // the signal. An error goes through the same slot with a code that is neither success nor
  // cancelled, so `done` still hears of it and the answer object is deleted.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ErrorMessage) answer->response(2, {});
}

}  // namespace

void CaptureAroundPointer(QObject* context, QSize size, std::function<void(ScreenShot)> done) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    done(FromX11(size));
    return;
  }
  if (!QDBusConnection::sessionBus().isConnected()) {
    done({{}, {}, {}, QStringLiteral("No desktop session bus to ask for a screenshot.")});
    return;
  }
  FromPortal(context, size, std::move(done));
}

#include "ScreenCapture.moc"

}  // namespace quillmere::windows::platform
