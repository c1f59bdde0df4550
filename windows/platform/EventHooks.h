// Signals for the key presses and releases, clicks, double-clicks and focus of
// any widget.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace quillmere::windows::platform {
// Watches one widget (and a scroll area's viewport) from the time it is made;
// the widget owns it. A key press is signalled before the widget sees it, and
// a key that a handler swallows never reaches the widget; a release is
// signalled once per physical release, not for auto-repeat. Bind handlers with
// Bind() (Handlers.h), which sends a failure to the failure box.
class EventHooks : public QObject {
  Q_OBJECT

 public:
  explicit EventHooks(QWidget* widget);

 signals:
  // A key was pressed; a handler that accepts the event takes the key from
  // the widget.
  void keyPress(QKeyEvent* event);
  // The Qt::Key of the released key.
  void keyUp(int key);
  // A left click was released over the widget.
  void click();
  // A double-click on the widget, or a scroll area's viewport; the press
  // before it has selected, as the widget's own handling does.
  void doubleClick();
  // The widget gained the focus.
  void enter();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Enter on either the main keyboard or the keypad.
inline bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace quillmere::windows::platform
