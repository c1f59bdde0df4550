/*
 * Waits in a local event loop that leaves user input queued, while an application-wide filter
 * keeps the input method events of one window. quit_ is never reset, so after quit() a further
 * exec() returns without waiting. The destructor sends what is still kept.
 */
#include "windows/platform/InputHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

namespace quillmere::windows::platform {
InputHold::InputHold(QWidget* window) : window_(window) {}

InputHold::~InputHold() { Release(); }

void InputHold::exec() {
  holding_ = true;
  qApp->installEventFilter(this);
  QEventLoop loop;
  loop_ = &loop;
  if (!quit_) loop.exec(QEventLoop::ExcludeUserInputEvents);
  loop_ = nullptr;
  qApp->removeEventFilter(this);
  holding_ = false;
}

void InputHold::quit() {
  quit_ = true;
  if (loop_) loop_->quit();
}

void InputHold::Release() {
  // The list is emptied before sending, so a handler that calls Release() again sends nothing
  // twice.
  std::vector<Kept> kept = std::move(kept_);
  for (Kept& k : kept)
    if (k.receiver) QCoreApplication::sendEvent(k.receiver, k.event.get());
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  if (!holding_ || event->type() != QEvent::InputMethod || !watched->isWidgetType() ||
      static_cast<QWidget*>(watched)->window() != window_)
    return false;
  // The event does not outlive its delivery, so a clone is kept.
  kept_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
  return true;
}

}  // namespace quillmere::windows::platform
