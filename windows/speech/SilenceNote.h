// Tells in a status panel that a press gave no sound, until the user's next
// action.
#pragma once

#include <QObject>

class QWidget;

namespace quillmere::windows::platform {
class PanelStatusBar;
}

namespace quillmere::windows::speech {
class Speech;

class SilenceNote : public QObject {
  Q_OBJECT

 public:
  // Shows NoSoundOutput's short text in panel `panel` of `bar` whenever a
  // request of `speech` ends unheard; a key or mouse press in `window`, or a
  // sound output found, takes it away (text written there since stays).
  SilenceNote(Speech* speech, platform::PanelStatusBar* bar, int panel, QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show();
  void clear();

  platform::PanelStatusBar* bar_;
  int panel_;
  QWidget* window_;
  bool shown_ = false;
};

}  // namespace quillmere::windows::speech
