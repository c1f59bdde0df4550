// The Add New Word window: collects new entries and commits them.
#pragma once

#include <memory>

#include <QMainWindow>

#include "platform/ColorDialogState.h"

class Dictionary;

namespace Ui {
class TForm2;
}

class TForm2 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window from its layout and runs FormCreate, which starts a
  // batch of new words on the dictionary's lines. The dictionary must outlive
  // the window.
  explicit TForm2(Dictionary& dictionary, QWidget* parent = nullptr);
  ~TForm2() override;

  // Handlers.
  void FormCreate();
  void FormClose();
  void b1Enter();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void SpeedButton1Click();

 signals:
  // A commit wrote the file; the dictionary's lines are what was written.
  void wordsCommitted();
  // The window was closed and its batch discarded; it may be freed.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm2> ui;
  Dictionary& dictionary_;
  ColorDialogState cd2;
  bool committing_ = false;
};

// The Add New Word window while one is open.
extern TForm2* Form2;
