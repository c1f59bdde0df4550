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
class MainWindow;
}
class WordListModel;
class SearchBoxControls;
class AddWordWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window from its layout and loads the data file of the working
  // directory, from `preload` when it reads that.
  explicit MainWindow(std::unique_ptr<DictionaryPreload> preload = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The dictionary this window owns and shares with the Add New Word window.
  const Dictionary& dictionary() const { return dictionary_; }
  // Headwords in the word list after its last rebuild.
  std::uint32_t wordCount() const { return wordCount_; }
  // The Add New Word window while it is open.
  AddWordWindow* addWordWindow() const { return addWordWindow_.get(); }

  // Makes the word list that of the dictionary's lines; nothing is selected
  // afterwards.
  void reloadWordList();

 signals:
  // The window was closed: the program ends.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void loadDictionary();
  void showFirstEntry();
  void changeFont(QWidget* target);
  void changeSearchBoxFont();
  void changeWordListFont();
  void changeDescriptionFont();
  void changeDescriptionSearchBoxFont();
  void pickBackgroundColour();
  void openAddWordWindow();
  void searchBoxKeyPressed(char16_t& key);
  void searchBoxKeyReleased(int key);
  void findTypedWord();
  void showSelectedEntry();
  void showDoubleClickedWord();
  void wordListKeyPressed(char16_t& key);
  void descriptionSearchBoxKeyPressed(char16_t& key);
  void searchDescriptions();
  void showSearchNote();
  void connectHandlers();

  std::unique_ptr<Ui::MainWindow> ui;
  Dictionary dictionary_;
  // Headwords after the last rebuild of the word list; 32 bits, compared
  // without wrap-around.
  std::uint32_t wordCount_ = 0;
  WordListModel* model_;
  std::unique_ptr<AddWordWindow> addWordWindow_;
  std::unique_ptr<SearchBoxControls> lookup_;
  FontDialogState fontDialog_;
  ColorDialogState colourDialog_;
  bool shown_ = false;
};
