// The main window: word lookup, description search, fonts, colours, About.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>

#include "windows/Dictionary.h"
#include "windows/Lookup.h"
#include "windows/LostLines.h"
#include "windows/platform/ColorDialogState.h"
#include "windows/platform/FontDialogState.h"

namespace Ui {
class MainWindow;
}

class QTimer;

namespace quillmere::find {
class SuggestionIndex;
}

class QKeyEvent;

namespace quillmere::windows::platform {
class InputHold;
class ShortcutReleases;
}

namespace quillmere::windows::speech {
class EntrySpeaker;
class Speech;
}  // namespace quillmere::windows::speech

namespace quillmere::windows::kept {
class HistoryPage;
class FavouritesPage;
}  // namespace quillmere::windows::kept

namespace quillmere::windows {
class WordListModel;
class SearchBoxControls;
class AddWordWindow;

class SuggestionIndexBuilder;
class SuggestionList;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  enum class LoadMode {
    Now,  // the data file is read before the constructor returns
    // A large data file is read on a thread of its own once the window is on
    // screen. Until it is read, the word list says so, and the user's input
    // waits; it reaches the window in order once the list is complete.
    InBackground,
  };

  // Builds the window from its layout and loads the data file of the working
  // directory. The speaker button speaks through `speech` (disabled without).
  explicit MainWindow(LoadMode mode = LoadMode::Now, speech::Speech* speech = nullptr, QWidget* parent = nullptr);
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
  // Whether the suggestions for words that select no headword can be made:
  // their index is built on a thread after each load or commit.
  bool suggestionsReady() const { return dictionary_.suggestions() != nullptr; }

  // Whether the data file is read and the word list complete: at once with
  // LoadMode::Now, otherwise when wordListReady() is signalled.
  bool isReady() const { return !readInBackground_; }

  // Whether a lookup from elsewhere is recorded in the history here, or was
  // recorded where it was shown first (the selection popup).
  enum class Recording { Record, RecordedElsewhere };

  // Shows the entry of `text` as Enter does once it is typed into the search
  // box; where no headword is `text`, shows the suggestions for it. The
  // lookup page comes to the front with the focus in the search box and its
  // text selected.
  void lookUp(std::string_view text, Recording recording = Recording::Record);

  // Records in the history that the entry `line` was shown elsewhere (the
  // selection popup), as an entry shown in this window is.
  void recordShownEntry(std::string_view line);

  // Whether the user looked a headword up before or marked it: such words
  // come first among suggestions that tie.
  KnownWord knownWords() const;

 signals:
  // The window was closed: the program ends.
  void closed();
  // The background read ended: the word list is complete (or the failure was
  // reported) and the first entry shown.
  void wordListReady();
  // The suggestions of the dictionary's lines can be made now.
  void suggestionsChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void loadDictionary();
  // Tells the user what the load gave, with the file's notes and `note`.
  void showLoadOutcome(quillmere::LoadOutcome outcome, const std::string& note = {});
  // File > Read Dictionary Again (F5): the lines as the file holds them now,
  // with a note of how many came and went.
  void readAgain();
  void readInBackground();
  void startRead();
  void showFirstEntry();
  void changeFont(QWidget* target);
  void changeSearchBoxFont();
  void changeWordListFont();
  void changeDescriptionFont();
  void changeDescriptionSearchBoxFont();
  void pickBackgroundColour();
  void openAddWordWindow();
  void searchBoxKeyPressed(QKeyEvent* event);
  void searchBoxKeyReleased(int key);
  void findTypedWord();
  void showSelectedEntry();
  void showEntry(std::string_view line);
  void showSuggestions(std::string_view text);
  void speakEntry();
  void speakDescription();
  void showChosenWord(const std::string& headword, const std::string& kept);
  void showLookupPage();
  void selectSearchText();
  void pageChanged();
  void showDoubleClickedWord();
  void wordListKeyPressed(QKeyEvent* event);
  void descriptionSearchBoxKeyPressed(QKeyEvent* event);
  void searchDescriptions();
  void showSearchNote();
  void connectHandlers();
  void buildSuggestionIndex();
  void useSuggestionIndex(std::shared_ptr<const find::SuggestionIndex> index);
  // The list below the search box for the text in it: the suggestions when
  // no headword begins with it (one scan of the word list, made only once
  // the index is made).
  void updateSuggestions();
  // Shows `offered` below the search box, or, while the index is being made,
  // a note that says so.
  void showSuggestionRows(const std::vector<Suggested>& offered);
  void showSuggestedEntry(std::size_t line);

  std::unique_ptr<Ui::MainWindow> ui;
  Dictionary dictionary_;
  // Headwords after the last rebuild of the word list; 32 bits, compared
  // without wrap-around.
  std::uint32_t wordCount_ = 0;
  WordListModel* model_;
  LostLines* lostLines_;
  std::unique_ptr<AddWordWindow> addWordWindow_;
  std::unique_ptr<SearchBoxControls> lookup_;
  platform::FontDialogState fontDialog_;
  platform::ColorDialogState colourDialog_;
  bool shown_ = false;
  bool closed_ = false;
  bool readInBackground_ = false;
  bool readDone_ = false;  // the background read has ended
  QTimer* suggestionsDue_ = nullptr;
  std::unique_ptr<platform::InputHold> inputHold_;  // while the background read runs
  std::unique_ptr<speech::EntrySpeaker> speaker_;   // of the entry the description box shows
  SuggestionList* suggestionList_;
  platform::ShortcutReleases* shortcutReleases_;
  bool suggestionsPending_ = false;  // the index wanted now is being made
  std::unique_ptr<SuggestionIndexBuilder> indexBuilder_;
  kept::HistoryPage* historyView_;
  kept::FavouritesPage* favouritesView_;
  bool recordShown_ = true;  // an entry shown is recorded in the history
};

}  // namespace quillmere::windows
