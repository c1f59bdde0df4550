// The copy of the program that runs for this user and folder: it serves the
// requests of later starts (InstanceChannel) with its main window, the
// selection popup and speech.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>

#include "windows/InstanceChannel.h"

namespace quillmere::windows::platform {
class SelectionReader;
}

namespace quillmere::windows::speech {
class Speech;
}

namespace quillmere::windows {
class LookupPopup;
class MainWindow;
class ScreenReader;

class RunningCopy : public QObject {
  Q_OBJECT

 public:
  RunningCopy(MainWindow& window, speech::Speech* speech, QObject* parent = nullptr);
  ~RunningCopy() override;

  // Raise: shows the main window in front. Lookup: the same, then shows the
  // text's entry as Enter would (MainWindow::lookUp) once the word list is
  // complete. Popup: reads the primary selection (the clipboard where there
  // is none) without waiting for it (SelectionReader) and shows what it asks
  // for in the popup near where the pointer was, once the word list is
  // complete. ReadScreen: takes a picture of the screen around the pointer at
  // once, reads the word under it, and shows that in the popup.
  void handle(const InstanceRequest& request);

  // The popup, made once the word list is complete.
  LookupPopup* popup() const { return popup_.get(); }
  // What reads the screen, made on the first ReadScreen.
  ScreenReader* screenReader() const { return screenReader_.get(); }

 signals:
  // The popup closed and the main window is not on screen.
  void popupClosedAlone();

 private:
  void raise(const std::string& activationToken);
  void whenReady(std::function<void()> run);
  void readSelection();
  void makePopup();
  void readScreen();

  MainWindow& window_;
  speech::Speech* speech_;
  std::unique_ptr<LookupPopup> popup_;
  std::unique_ptr<ScreenReader> screenReader_;
  platform::SelectionReader* selection_;
  std::vector<std::function<void()>> waiting_;  // until the word list is complete
};

}  // namespace quillmere::windows
