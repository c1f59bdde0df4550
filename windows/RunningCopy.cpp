#include "RunningCopy.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "LookupPopup.h"
#include "MainWindow.h"
#include "ScreenReader.h"
#include "SelectedWord.h"
#include "Text.h"
#include "platform/Handlers.h"

RunningCopy::RunningCopy(MainWindow& window, Speech* speech, QObject* parent)
    : QObject(parent), window_(window), speech_(speech) {
  connect(&window_, &MainWindow::wordListReady, this, [this] {
    for (const auto& run : std::exchange(waiting_, {})) Guarded(run);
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
    case InstanceRequest::Kind::Popup: {
      QClipboard* clipboard = QGuiApplication::clipboard();
      const QMimeData* data =
          clipboard->mimeData(clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
      std::optional<std::string> word;
      // UTF-16 units are never more than UTF-8 bytes: a longer text is too large.
      if (const QString text = data ? data->text() : QString(); text.size() <= qsizetype{quillmere::kMaxSelectedText}) {
        const std::string bytes = ToBytes(text);
        if (const auto first = quillmere::FirstWord(bytes)) word = std::string(*first);
      }
      const QPoint pointer = QCursor::pos();
      whenReady([this, word, pointer] { showPopup(word, pointer); });
      break;
    }
    case InstanceRequest::Kind::ReadScreen:
      readScreen();
      break;
  }
}

void RunningCopy::raise(const std::string& activationToken) {
  // Wayland lets a window take the focus with the token of the start that
  // asked for it; Qt reads it from the environment.
  if (!activationToken.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
  window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
  window_.show();
  window_.raise();
  window_.activateWindow();
}

void RunningCopy::whenReady(std::function<void()> run) {
  if (window_.isReady())
    run();
  else
    waiting_.push_back(std::move(run));
}

void RunningCopy::showPopup(const std::optional<std::string>& word, QPoint pointer) {
  makePopup();
  popup_->lookUp(word, pointer);
}

void RunningCopy::readScreen() {
  // A few lines around the pointer, wide enough for the words beside it.
  CaptureAroundPointer(this, QSize(640, 120), [this](ScreenShot shot) {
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
    popup_ = std::make_unique<LookupPopup>(window_.dictionary(), speech_);
    popup_->winId();
    connect(popup_.get(), &LookupPopup::openRequested, this, [this](const std::string& text) {
      raise({});
      whenReady([this, text] { window_.lookUp(text); });
    });
    connect(popup_.get(), &LookupPopup::entryShown, this,
            [this](const std::string& line) { window_.recordShownEntry(line); });
    connect(popup_.get(), &LookupPopup::closed, this, [this] {
      if (!window_.isVisible()) emit popupClosedAlone();
    });
  }
}
