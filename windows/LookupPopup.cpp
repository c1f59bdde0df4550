#include "LookupPopup.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include "Dictionary.h"
#include "Lookup.h"
#include "Speech.h"
#include "Text.h"
#include "platform/Handlers.h"

#include "ui_LookupPopup.h"

namespace {

// Where the popup stands from the pointer, so that it does not cover the word.
constexpr QPoint kOffset(12, 18);
constexpr int kWidth = 380;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

LookupPopup::LookupPopup(const Dictionary& dictionary, Speech* speech, QWidget* parent)
    : QFrame(parent, OnX11() ? Qt::Popup : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::LookupPopup),
      dictionary_(dictionary),
      speech_(speech),
      speaker_(std::make_unique<EntrySpeaker>(speech)) {
  ui->setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedWidth(kWidth);
  ui->speakButton->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
  TieSpeakButton(ui->speakButton, speech_, ui->speakButton->toolTip());
  Bind(ui->speakButton, &QAbstractButton::clicked, this, &LookupPopup::speak);
  Bind(ui->openButton, &QAbstractButton::clicked, this, &LookupPopup::open);
  Bind(ui->suggestionList, &QListWidget::itemActivated, this, &LookupPopup::chooseSuggestion);
  Bind(ui->suggestionList, &QListWidget::itemClicked, this, &LookupPopup::chooseSuggestion);
  Bind(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this), &QShortcut::activated, this, &LookupPopup::speak);
  Bind(new QShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_S), this), &QShortcut::activated, this,
       &LookupPopup::speakDescription);
}

LookupPopup::~LookupPopup() = default;

void LookupPopup::lookUp(const std::optional<std::string>& word, QPoint pointer) {
  ui->readLabel->setText(std::exchange(read_, {}));
  ui->readLabel->setVisible(!ui->readLabel->text().isEmpty());
  if (word) {
    show(*word);
  } else {
    word_.clear();
    entry_.clear();
    speaker_->show({});
    ui->headwordLabel->clear();
    ui->entryLabel->setText(QStringLiteral("Nothing to look up."));
    ui->suggestionList->hide();
  }
  ui->openButton->setEnabled(!word_.empty());
  ui->speakButton->setVisible(!entry_.empty());
  place(pointer);
  QFrame::show();
  raise();
  activateWindow();
  if (ui->suggestionList->isVisible()) ui->suggestionList->setFocus(Qt::PopupFocusReason);
}

void LookupPopup::lookUpRead(const std::optional<std::string>& word, const std::string& line, const QString& failure,
                             QPoint pointer) {
  read_ = !failure.isEmpty() ? failure
          : line.empty()     ? QStringLiteral("No text read under the pointer.")
                             : QStringLiteral("Read: ") + FromBytes(line);
  lookUp(word, pointer);
}

void LookupPopup::show(const std::string& word) {
  word_ = word;
  entry_.clear();
  speaker_->show({});
  const LookupResult found = LookUp(dictionary_, word);
  if (found.entry != quillmere::kNone) {
    showEntry(found.entry);
    return;
  }
  ui->headwordLabel->setText(FromBytes(word));
  ui->suggestionList->clear();
  for (const Suggested& s : found.suggestions) {
    const std::string_view headword = dictionary_.words()[s.line];
    auto* item = new QListWidgetItem(FromBytes(headword), ui->suggestionList);
    item->setData(Qt::UserRole, QByteArray(headword.data(), static_cast<qsizetype>(headword.size())));
  }
  ui->entryLabel->setText(found.suggestions.empty() ? QStringLiteral("Not in the dictionary.")
                                                    : QStringLiteral("Not in the dictionary. Did you mean:"));
  ui->suggestionList->setVisible(!found.suggestions.empty());
  if (found.suggestions.empty()) return;
  ui->suggestionList->setCurrentRow(0);
  // As tall as its rows.
  const int rows = ui->suggestionList->count();
  ui->suggestionList->setFixedHeight(rows * ui->suggestionList->sizeHintForRow(0) +
                                     2 * ui->suggestionList->frameWidth());
}

void LookupPopup::showEntry(std::size_t index) {
  const std::string_view headword = dictionary_.words()[index];
  const std::string_view line = dictionary_.lines()[index];
  word_ = headword;
  entry_ = line;
  speaker_->show(line);
  ui->headwordLabel->setText(FromBytes(headword));
  std::string_view rest = line.substr(headword.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  ui->entryLabel->setText(FromBytes(rest));
  ui->suggestionList->hide();
  emit entryShown(entry_);
}

void LookupPopup::chooseSuggestion(QListWidgetItem* item) {
  const QByteArray bytes = item->data(Qt::UserRole).toByteArray();
  show(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  ui->openButton->setEnabled(true);
  ui->speakButton->setVisible(!entry_.empty());
  place(pos() - kOffset);
}

void LookupPopup::open() {
  // The main window comes first: the popup's close then finds it on screen.
  if (!word_.empty()) emit openRequested(std::string(word_));
  close();
}

void LookupPopup::speak() { speaker_->press(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); }

void LookupPopup::speakDescription() { speaker_->press(true); }

void LookupPopup::place(QPoint pointer) {
  // The wrapped entry's height at the popup's width.
  layout()->activate();
  resize(kWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : sizeHint().height());
  const QScreen* screen = QGuiApplication::screenAt(pointer);
  const QRect area = (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
  QPoint at = pointer + kOffset;
  if (at.x() + width() > area.right()) at.setX(std::max(area.left(), area.right() - width()));
  if (at.y() + height() > area.bottom()) at.setY(std::max(area.top(), pointer.y() - kOffset.y() - height()));
  move(at);
}

void LookupPopup::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ui->suggestionList->isVisible() && ui->suggestionList->currentItem())
        Guarded([this] { chooseSuggestion(ui->suggestionList->currentItem()); });
      else
        Guarded([this] { open(); });
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

void LookupPopup::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (speech_) speech_->stop();
  emit closed();
}

void LookupPopup::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // Without a popup's grab, a click elsewhere takes the focus away.
  if (event->type() == QEvent::ActivationChange && !OnX11() && isVisible() && !isActiveWindow()) close();
}
