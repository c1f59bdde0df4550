/*
 * Writes a fixed text into a status panel when a request ends unheard, and while it is up watches
 * the application's events for the press that removes it. show() and clear() keep shown_ in step
 * with the installed filter.
 */
#include "windows/speech/SilenceNote.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "windows/platform/PanelStatusBar.h"
#include "windows/speech/Speech.h"

namespace quillmere::windows::speech {
namespace {

QString Text() { return QStringLiteral("No sound output: nothing can be heard."); }

}  // namespace

SilenceNote::SilenceNote(Speech* speech, platform::PanelStatusBar* bar, int panel, QWidget* window)
    : QObject(window), bar_(bar), panel_(panel), window_(window) {
  // Without speech nothing is connected, and the note never appears.
  if (!speech) return;
  connect(speech, &Speech::unheard, this, &SilenceNote::show);
  connect(speech, &Speech::soundOutputChanged, this, [this](bool present) {
    if (present) clear();
  });
}

void SilenceNote::show() {
  // Where the user looks after a press that gave no sound.
  bar_->setPanelText(panel_, Text());
  // Installed only while the note is up; a second unheard request just writes the text again.
  if (!shown_) qApp->installEventFilter(this);
  shown_ = true;
}

void SilenceNote::clear() {
  if (!shown_) return;
  shown_ = false;
  qApp->removeEventFilter(this);
  if (bar_->panelText(panel_) == Text()) bar_->setPanelText(panel_, QString());
}

bool SilenceNote::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window_)
    clear();
  // The press is not used up: it also does its usual work.
  return false;
}

}  // namespace quillmere::windows::speech
