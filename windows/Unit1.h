// The main window: word lookup, description search, fonts, colours, About.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QMainWindow>

#include "Dictionary.h"
#include "platform/ColorDialogState.h"
#include "platform/FontDialogState.h"

namespace Ui {
class TForm1;
}
class WordListModel;
class SearchBoxControls;
class TForm2;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window from its layout and runs FormCreate, which loads the
  // data file of the working directory, from `preload` when it reads that.
  explicit TForm1(std::unique_ptr<DictionaryPreload> preload = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  // The dictionary this window owns and shares with the Add New Word window.
  const Dictionary& dictionary() const { return dictionary_; }
  // Makes the word list that of the dictionary's lines; nothing is selected
  // afterwards.
  void LoadWordList();

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void MenuChangeFontClick() {}
  void MenuItem3Click();
  void MenuFontListBoxChangeClick();
  void MenuFontDescriptionBoxChangeClick();
  void MenuItem2Click();
  void MenuNewWordClick();
  void MenuExitClick();
  void SpeedButton1Click();
  void Button1Click() {}
  void SBSearchBoxKeyPress(char16_t& key);
  void SBSearchBoxKeyUp(int key);
  void BdSrchBtnClick();
  void BDWrodListBoxDblClick();
  void BDWrodListBoxKeyPress(char16_t& key);
  void EnSrchBoxKeyPress(char16_t& key);
  void EnSrchBoxBtnClick();
  void Label3Click();

 signals:
  // The window was closed: the program ends.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ChangeFont(QWidget* target);
  void BindHandlers();

  std::unique_ptr<Ui::TForm1> ui;
  Dictionary dictionary_;
  WordListModel* model_;
  // The Add New Word window while it is open; freed when it closes.
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<SearchBoxControls> lookup_;
  FontDialogState Fd1;
  ColorDialogState Cd1;
  bool shown_ = false;
};

// The main window, set before any of its handlers runs.
extern TForm1* Form1;
// Number of headwords after the last rebuild of the word list.
extern std::uint32_t TotalWords;
