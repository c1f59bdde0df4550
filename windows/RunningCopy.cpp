/*
 * Carries out requests by raising the main window, looking a text up in it, or showing the popup
 * for a selection or for a word read from the screen. Work that needs the complete word list goes
 * through whenReady(), which runs it at once or queues it until wordListReady. The popup and the
 * screen reader are each made once and then kept, and the popup's signals lead back to the main
 * window.
 */
#include "windows/RunningCopy.h"

#include <QCursor>
#include <QTimer>

#include "core/handover/SelectedWord.h"
#include "windows/LookupPopup.h"
#include "windows/MainWindow.h"
#include "windows/ScreenReader.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/SelectionReader.h"

namespace quillmere::windows {

using platform::CaptureAroundPointer;
using platform::Guarded;
using platform::ScreenShot;
using platform::SelectionReader;
using speech::Speech;
RunningCopy::RunningCopy(MainWindow& window, Speech* speech, QObject* parent)
    : QObject(parent),
      window_(window),
      speech_(speech),
      selection_(new SelectionReader(quillmere::handover::kMaxSelectedText, this)) {
  // The queue is emptied before its entries run, so an entry that calls whenReady() again can't
  // change the vector being walked.
  connect(&window_, &MainWindow::wordListReady, this, [this] {
    for (const auto& run : std::exchange(waiting_, {})) Guarded(run);
  });
  connect(&window_, &MainWindow::suggestionsChanged, this, [this] {
    if (popup_) Guarded([this] { popup_->suggestionsChanged(); });
  });
  // The popup and its window are made while the program waits for input, so
  // that the first popup comes as fast as the others.
  whenReady([this] { QTimer::singleShot(0, this, [this] { makePopup(); }); });
}

RunningCopy::~RunningCopy() = default;

void RunningCopy::handle(const InstanceRequest& request) {
  switch (request.kind) {
    case InstanceRequest::Kind::Raise:
      raise(request.activationToken);
      break;
    case InstanceRequest::Kind::Lookup:
      raise(request.activationToken);
      whenReady([this, text = request.text] { window_.lookUp(text); });
      break;
    case InstanceRequest::Kind::Popup:
      readSelection();
      break;
    case InstanceRequest::Kind::ReadScreen:
      readScreen();
      break;
  }
}

void RunningCopy::readSelection() {
  // Where the pointer is now, not when the selection's owner answers.
  const QPoint pointer = QCursor::pos();
  // Asked for before the read, so the popup is made now or, while the word list is loading, ahead
  // of the answer in the queue.
  whenReady([this] { makePopup(); });
  selection_->read([this, pointer](const SelectionReader::Selection& selection) {
    // The answer can come before the word list is complete, so it waits as well; makePopup() does
    // nothing if the popup exists by then.
    whenReady([this, selection, pointer] {
      makePopup();
      switch (selection.outcome) {
        case SelectionReader::Outcome::Text:
          return popup_->lookUpSelection(selection.text, pointer);
        case SelectionReader::Outcome::NoAnswer:
          return popup_->showNothing(
              QStringLiteral("Nothing to look up: the program that holds the selection does not answer."), pointer);
        // A selection that is too large gets the same note as an empty one.
        case SelectionReader::Outcome::Nothing:
        case SelectionReader::Outcome::TooLarge:
          return popup_->showNothing(QStringLiteral("Nothing to look up."), pointer);
      }
    });
  });
}

void RunningCopy::raise(const std::string& activationToken) {
  // Wayland lets a window take the focus with the token of the start that
  // asked for it; Qt reads it from the environment.
  if (!activationToken.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
  // Clears the minimized bit alone, so a maximized window comes back maximized.
  window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
  window_.show();
  window_.raise();
  window_.activateWindow();
}

// When the list is ready, run is called before this returns, so callers can't count on a delay;
// queued work runs in the order it was asked for.
void RunningCopy::whenReady(std::function<void()> run) {
  if (window_.isReady())
    run();
  else
    waiting_.push_back(std::move(run));
}

void RunningCopy::readScreen() {
  // A few lines around the pointer, wide enough for the words beside it.
  CaptureAroundPointer(this, QSize(640, 120), [this](ScreenShot shot) {
    // The pointer's place in the picture becomes its place on screen: origin (100, 200) and
    // pointer (320, 60) give (420, 260). It is worked out before shot is moved into the lambda
    // below.
    const QPoint pointer = shot.origin + shot.pointer;
    whenReady([this, shot = std::move(shot), pointer]() mutable {
      if (!screenReader_) screenReader_ = std::make_unique<ScreenReader>(window_.dictionary());
      screenReader_->read(std::move(shot), [this, pointer](const ScreenReader::Result& read) {
        makePopup();
        popup_->lookUpRead(read.word, read.line, read.failure, pointer);
      });
    });
  });
}

void RunningCopy::makePopup() {
  if (!popup_) {
    popup_ = std::make_unique<LookupPopup>(window_.dictionary(), speech_, nullptr, window_.knownWords());
    // Asking for the id makes the native window now instead of at the first show().
    popup_->winId();
    connect(popup_.get(), &LookupPopup::openRequested, this, [this](const std::string& text, bool recorded) {
      // This comes from the popup and not from a later start, so there is no activation token to
      // pass on.
      raise({});
      whenReady([this, text, recorded] {
        window_.lookUp(text, recorded ? MainWindow::Recording::RecordedElsewhere : MainWindow::Recording::Record);
      });
    });
    connect(popup_.get(), &LookupPopup::entryShown, this,
            [this](const std::string& line) { window_.recordShownEntry(line); });
    connect(popup_.get(), &LookupPopup::closed, this, [this] {
      if (!window_.isVisible()) emit popupClosedAlone();
    });
  }
}

}  // namespace quillmere::windows
