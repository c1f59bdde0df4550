// Holding a window's user input back while it is not ready for it.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

class QEvent;
class QEventLoop;
class QWidget;

namespace quillmere::windows::platform {
// Runs an event loop that paints and runs timers but leaves the user's keys,
// clicks and wheel turns queued in the window system's order, so that they
// reach the widgets, in that order, only once the loop has ended.
//
// Text an input method commits does not wait in that queue (the input method
// sends it straight to the focused widget): while the loop runs, what it sends
// to widgets of `window` is kept, and sent on by Release().
class InputHold : public QObject {
  Q_OBJECT

 public:
  explicit InputHold(QWidget* window);
  ~InputHold() override;

  // Runs until quit() is called (or the application quits); at once
  // returns if quit() came first.
  void exec();
  void quit();
  // Sends the kept input method events to the widgets they were meant for.
  void Release();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Kept {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
  };
  QWidget* window_;
  QEventLoop* loop_ = nullptr;
  std::vector<Kept> kept_;
  bool holding_ = false;
  bool quit_ = false;
};

}  // namespace quillmere::windows::platform
