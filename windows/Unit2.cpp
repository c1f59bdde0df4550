/*
 * Collects new words in a batch and commits them to the dictionary. FormCreate starts the batch on
 * the dictionary's lines, Button1Click adds an entry, and Button3Click commits and closes. Closing
 * by any route goes through closeEvent, which discards the batch before it emits closed(). The
 * batch is shared by the whole file, so only one window may be open at a time.
 */
#include "Unit2.h"

#include <QCloseEvent>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include "Dictionary.h"
#include "NewWordBatch.h"
#include "Text.h"
#include "platform/Anchors.h"
#include "platform/EventHooks.h"
#include "platform/Handlers.h"
#include "platform/Hints.h"
#include "platform/LabeledEdit.h"
#include "platform/PanelStatusBar.h"

#include "ui_Unit2.h"

TForm2* Form2 = nullptr;

namespace {

// `NewWordList` and `AddedCount`: the batch of the open window.
quillmere::NewWordBatch Batch;

}  // namespace

TForm2::TForm2(Dictionary& dictionary, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TForm2), dictionary_(dictionary) {
  Form2 = this;
  ui->setupUi(this);
  Hints::Install();
  AttachAnchors(ui->centralwidget);

  Bind(ui->Button1, &QAbstractButton::clicked, this, &TForm2::Button1Click);
  Bind(ui->Button2, &QAbstractButton::clicked, this, &TForm2::Button2Click);
  Bind(ui->Button3, &QAbstractButton::clicked, this, &TForm2::Button3Click);
  Bind(ui->SpeedButton1, &QAbstractButton::clicked, this, &TForm2::SpeedButton1Click);
  for (QWidget* input : {static_cast<QWidget*>(ui->b1), static_cast<QWidget*>(ui->b2), static_cast<QWidget*>(ui->b3)})
    Bind(new EventHooks(input), &EventHooks::enter, this, &TForm2::b1Enter);

  Guarded([this] { FormCreate(); });
}

TForm2::~TForm2() {
  // FormClose has already cleared the pointer on a normal close; by the time a deferred delete
  // runs, it may name a newer window.
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::FormCreate() { quillmere::StartNewWordBatch(Batch, dictionary_.lines()); }

void TForm2::closeEvent(QCloseEvent* event) {
  // A close that comes while the commit paints its status waits for it.
  if (committing_) {
    event->ignore();
    return;
  }
  Guarded([this] { FormClose(); });
  event->accept();
  emit closed();
}

void TForm2::FormClose() {
  quillmere::DiscardNewWordBatch(Batch);
  Form2 = nullptr;
}

void TForm2::b1Enter() {
  // Entering any of the three inputs clears the message of the last addition.
  ui->StatusBar1->setPanelText(0, QString());
  ProcessMessages();
}

void TForm2::Button1Click() {
  QString description = ui->b3->toPlainText();
  // The text box separates lines with a bare line feed, so "a\nb" is passed on as "a\r\nb".
  description.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  const quillmere::AddResult result =
      quillmere::AddNewWord(Batch, ToBytes(ui->b1->text()), ToBytes(ui->b2->text()), ToBytes(description));
  const QString text = FromBytes(result.text);
  if (!result.added) {
    ShowMessage(text);
    return;
  }
  ui->StatusBar1->setPanelText(0, text);
  ProcessMessages();
}

void TForm2::Button2Click() { close(); }

void TForm2::Button3Click() {
  ui->StatusBar1->setPanelText(0, QStringLiteral("Sorting list. This may take some time."));
  // Set before ProcessMessages, which can deliver a close request.
  committing_ = true;
  struct Done {
    bool& flag;
    // Resets the flag even if the commit throws; otherwise the window could never be closed again.
    ~Done() { flag = false; }
  } done{committing_};
  ProcessMessages();
  dictionary_.Commit(Batch, [this] { emit wordsCommitted(); });
  // `done` resets the flag only when this function returns, which is too late: closeEvent would
  // ignore the close() below.
  committing_ = false;
  close();
}

void TForm2::SpeedButton1Click() {
  if (!cd2.Execute(this)) return;
  for (QWidget* w : {static_cast<QWidget*>(ui->b1), static_cast<QWidget*>(ui->b2), static_cast<QWidget*>(ui->b3)}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, cd2.color());
    w->setPalette(p);
  }
}
