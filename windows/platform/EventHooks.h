// Signals for the key presses and releases, clicks, double-clicks and focus of
// any widget, in the terms the handlers use (see Keys.h).
#pragma once

#include <QObject>

class QWidget;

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
  // The character the key types (never KeyChar::kNone); setting it to
  // KeyChar::kNone swallows the key.
  void keyPress(char16_t& key);
  // The virtual key code of the released key.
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
