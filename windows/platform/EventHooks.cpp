/*
 * Filters a widget's events and turns some of them into signals. Only a key press can be stopped
 * here; the other kinds are signalled and then go on to the widget.
 */
#include "windows/platform/EventHooks.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>

namespace quillmere::windows::platform {
EventHooks::EventHooks(QWidget* widget) : QObject(widget) {
  widget->installEventFilter(this);
  // Mouse events of a scroll area go to its viewport, so a filter on the area alone would miss
  // them.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(this);
}

bool EventHooks::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool accepted = key->isAccepted();
      // Key events arrive accepted, so the flag is cleared first: if it is set after the signal, a
      // handler took the key. Otherwise the earlier flag is put back for the widget.
      key->ignore();
      emit keyPress(key);
      if (key->isAccepted()) return true;
      key->setAccepted(accepted);
      break;
    }
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) emit keyUp(key->key());
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const auto* w = static_cast<QWidget*>(watched);
      // After a drag the release can lie outside: in a widget 100 pixels wide, x = 99 is a click
      // and x = 100 is not.
      if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint())) emit click();
      break;
    }
    case QEvent::MouseButtonDblClick:
      emit doubleClick();
      break;
    case QEvent::FocusIn:
      emit enter();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace quillmere::windows::platform
