/*
 * Collects new dictionary entries in a batch and, on OK, hands that batch to the dictionary to be
 * written. The batch starts when the window is built, grows with each accepted word and is
 * discarded when the window closes. Results go to the first status panel or to a message box.
 * While a commit runs, a flag makes the window refuse to close, since events are still processed
 * during it.
 */
#include "windows/AddWordWindow.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include "windows/Dictionary.h"
#include "windows/platform/Anchors.h"
#include "windows/platform/EventHooks.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/MessageBoxes.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/ToolTips.h"
#include "windows/platform/Utf8Text.h"

#include "ui_AddWordWindow.h"

namespace quillmere::windows {

using platform::AskQuestion;
using platform::AttachAnchors;
using platform::Bind;
using platform::EventHooks;
using platform::FromBytes;
using platform::Guarded;
using platform::ProcessEventsExceptInput;
using platform::ShowMessage;
using platform::ShowNotes;
using platform::ToBytes;
AddWordWindow::AddWordWindow(Dictionary& dictionary, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::AddWordWindow), dictionary_(dictionary) {
  ui->setupUi(this);
  platform::ToolTips::Install();
  AttachAnchors(ui->centralWidget);
  setMinimumSize(size());

  Bind(ui->addButton, &QAbstractButton::clicked, this, &AddWordWindow::addWord);
  connect(ui->cancelButton, &QAbstractButton::clicked, this, &QWidget::close);
  Bind(ui->okButton, &QAbstractButton::clicked, this, &AddWordWindow::commitWords);
  Bind(ui->backgroundColourButton, &QAbstractButton::clicked, this, &AddWordWindow::pickBackgroundColour);
  for (QWidget* input : {static_cast<QWidget*>(ui->headwordEdit), static_cast<QWidget*>(ui->pronunciationEdit),
                         static_cast<QWidget*>(ui->descriptionEdit)})
    Bind(new EventHooks(input), &EventHooks::enter, this, &AddWordWindow::clearStatus);

  Guarded([this] { quillmere::StartNewWordBatch(batch_, dictionary_.lines()); });
}

// Defined here because the header only forward-declares Ui::AddWordWindow, and unique_ptr needs
// the complete type to delete it.
AddWordWindow::~AddWordWindow() = default;

// A batch that is not open is left alone.
void AddWordWindow::takeLinesReadAgain() {
  if (batch_.open) batch_.base = dictionary_.lines();
}

void AddWordWindow::closeEvent(QCloseEvent* event) {
  // A close that comes while the commit paints its status waits for it.
  if (committing_) {
    event->ignore();
    return;
  }
  Guarded([this] { quillmere::DiscardNewWordBatch(batch_); });
  event->accept();
  // Comes last, as a receiver may free the window; no member may be touched after it.
  emit closed();
}

void AddWordWindow::clearStatus() {
  ui->statusBar->setPanelText(0, QString());
  ProcessEventsExceptInput();
}

void AddWordWindow::addWord() {
  QString description = ui->descriptionEdit->toPlainText();
  // toPlainText separates lines with a bare \n, while the batch is given \r\n: "a\nb" goes in as
  // "a\r\nb".
  description.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  const quillmere::AddResult result = quillmere::AddNewWord(
      batch_, ToBytes(ui->headwordEdit->text()), ToBytes(ui->pronunciationEdit->text()), ToBytes(description));
  const QString text = FromBytes(result.text);
  // The result carries a text either way: a refusal opens a message box and leaves the status as
  // it was, a success goes to the status panel.
  if (!result.added) {
    ShowMessage(text);
    return;
  }
  ui->statusBar->setPanelText(0, text);
  ProcessEventsExceptInput();
}

void AddWordWindow::commitWords() {
  ui->statusBar->setPanelText(0, QStringLiteral("Sorting list. This may take some time."));
  committing_ = true;
  // Clears the flag on any way out, so an exception from Commit cannot leave a window that refuses
  // to close.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{committing_};
  ProcessEventsExceptInput();
  const quillmere::CommitResult result = dictionary_.Commit(
      batch_, [this] { emit wordsCommitted(); },
      [this](std::size_t fileLines, std::size_t read) {
        return AskQuestion(
            QStringLiteral("The dictionary file now holds %1 lines, but %2 were read from it. "
                           "Another program may have emptied or cut it.\r\r"
                           "Add the new words to what it holds now? The %2 lines read before are "
                           "kept as a version of it.")
                .arg(QLocale::system().toString(qulonglong(fileLines)), QLocale::system().toString(qulonglong(read))));
      });
  // Done would clear this only on return, but close() below runs before that, and closeEvent would
  // ignore it while the flag is set.
  committing_ = false;
  // After a cancel the window stays open.
  if (result.cancelled) {
    ui->statusBar->setPanelText(0, QStringLiteral("Nothing was written."));
    return;
  }
  if (!result.backup.empty())
    ShowMessage(QStringLiteral("The lines read before were kept in \"%1\".").arg(FromBytes(result.backup)));
  ShowNotes(result.notes);
  close();
}

void AddWordWindow::pickBackgroundColour() {
  if (!colourDialog_.Execute(this)) return;
  for (QWidget* w : {static_cast<QWidget*>(ui->headwordEdit), static_cast<QWidget*>(ui->pronunciationEdit),
                     static_cast<QWidget*>(ui->descriptionEdit)}) {
    // Only the Base role, the fill behind the text, changes; the rest of each input's palette is
    // kept.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colourDialog_.color());
    w->setPalette(p);
  }
}

}  // namespace quillmere::windows
