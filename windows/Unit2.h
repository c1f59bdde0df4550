// The Add New Word window: collects new entries and commits them.
#pragma once

#include <memory>

#include <QMainWindow>

#include "Controls.h"

namespace Ui {
class TForm2;
}

class TForm2 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window from its layout and runs FormCreate, which starts a
  // batch of new words on the main window's lines.
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // Handlers.
  void FormCreate();
  void FormClose();
  void b1Enter();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void SpeedButton1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm2> ui;
  ColorDialogState cd2;
  bool committing_ = false;
};

// The Add New Word window while one exists.
extern TForm2* Form2;
