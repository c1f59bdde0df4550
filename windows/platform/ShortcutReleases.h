// Keeps the releases of a shortcut's keys from a widget that acts on every
// release it sees (the search box finds the typed word on each).
#pragma once

#include <QObject>

class QWidget;

namespace quillmere::windows::platform {

class ShortcutReleases : public QObject {
  Q_OBJECT

 public:
  // Watches `widget` from now on, before the filters it has already; the
  // widget owns it.
  explicit ShortcutReleases(QWidget* widget);

  // A shortcut took the key pressed last: the releases that follow, up to
  // and with the last of Alt, Ctrl, Meta and Shift, do not reach the widget. A key
  // press that reaches it ends that.
  void taken() { taken_ = true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool taken_ = false;
};

}  // namespace quillmere::windows::platform
