/*
 * Ties the search box, the word list, the entry text and the history and favourites pages to one
 * dictionary. Typed or chosen text selects a line of the word list; a click of the find button,
 * often made by the code itself, takes that line to showEntry(), which passes it to the text box,
 * the speaker, the history and the favourites. Each reload of the words drops the suggestion
 * index, whose lines would no longer fit, and starts a new one. A large file may be read in the
 * background: the constructor starts the read, the first show holds the user's input, and
 * readInBackground() takes over the result. recordShown_ tells whether an entry shown counts as
 * looked up.
 */
#include "windows/MainWindow.h"

#include <cstdio>
#include <filesystem>

#include <QCloseEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "core/DescriptionSearch.h"
#include "core/kept/Favourites.h"
#include "core/kept/History.h"
#include "find/Meaning.h"
#include "find/SuggestionIndex.h"
#include "windows/AddWordWindow.h"
#include "windows/Lookup.h"
#include "windows/SearchBoxControls.h"
#include "windows/SearchResultLines.h"
#include "windows/SuggestionIndexBuilder.h"
#include "windows/SuggestionList.h"
#include "windows/WordListModel.h"
#include "windows/WordListView.h"
#include "windows/kept/FavouritesPage.h"
#include "windows/kept/HistoryPage.h"
#include "windows/platform/Anchors.h"
#include "windows/platform/EventHooks.h"
#include "windows/platform/FontHeights.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/InputHold.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/ShortcutReleases.h"
#include "windows/platform/ToolTips.h"
#include "windows/platform/Utf8Text.h"
#include "windows/speech/SilenceNote.h"
#include "windows/speech/Speech.h"
#include "windows/textview/TextView.h"

#include "ui_MainWindow.h"

using quillmere::kept::FavouritesFileOf;
using quillmere::kept::HistoryFileOf;

namespace quillmere::windows {

using kept::FavouritesPage;
using kept::HistoryPage;
using kept::KeptPage;
using platform::ApplyFontHeights;
using platform::AttachAnchors;
using platform::Bind;
using platform::EventHooks;
using platform::FromBytes;
using platform::Guarded;
using platform::InputHold;
using platform::IsEnterKey;
using platform::ProcessEventsExceptInput;
using platform::SelectOnFocusEdit;
using platform::ShowMessage;
using platform::ShowNotes;
using platform::ToBytes;
using speech::EntrySpeaker;
using speech::Speech;
using speech::TieSpeakButton;
namespace {

// Changes the background role alone on a copy of the widget's own palette, so a text colour set by
// changeFont() stays.
void SetBackground(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, color);
  w->setPalette(p);
}

}  // namespace

// The order counts: the model needs the dictionary's words, the search controls need the model,
// and connectHandlers() needs the pages, the suggestion list and the index builder. The dictionary
// is read last, because showing its outcome uses all of them.
MainWindow::MainWindow(LoadMode mode, Speech* speech, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), speaker_(std::make_unique<EntrySpeaker>(speech)) {
  ui->setupUi(this);
  platform::ToolTips::Install();
  ApplyFontHeights(this);
  // The hidden page is out of Ctrl+Tab's round too, which skips disabled
  // pages but not hidden ones.
  ui->pages->setTabVisible(ui->pages->indexOf(ui->englishPage), false);
  ui->pages->setTabEnabled(ui->pages->indexOf(ui->englishPage), false);
  ui->pages->setCurrentWidget(ui->lookupPage);
  AttachAnchors(ui->lookupPage);
  AttachAnchors(ui->descriptionSearchPanel);
  AttachAnchors(ui->aboutPage);
  AttachAnchors(ui->historyPage);
  AttachAnchors(ui->favouritesPage);
  // The layout's size counts the menu bar at its design height; the area
  // below it keeps its design height whatever the menu bar's here.
  resize(width(), height() - ui->menuBar->height() + ui->menuBar->sizeHint().height());
  // Below the design size the right-anchored controls would run into the
  // left-anchored ones.
  setMinimumSize(size());

  QFile about(QStringLiteral(":/about.txt"));
  if (about.open(QIODevice::ReadOnly)) {
    const QByteArray text = about.readAll();
    ui->aboutText->setPlainText(FromBytes(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
  }

  model_ = new WordListModel(dictionary_.words(), this);
  // The first function holds the reading back while Add New Word commits. The second sets the
  // count to zero first, since an outcome other than Loaded does not set it, and lets an open Add
  // New Word window take the new lines after the word list has them. Both look at addWordWindow_
  // when called, as it comes and goes.
  lostLines_ = new LostLines(
      dictionary_, *model_, [this] { return addWordWindow_ && addWordWindow_->committing(); },
      [this] {
        wordCount_ = 0;
        showLoadOutcome(dictionary_.ReadAgain());
        if (addWordWindow_) addWordWindow_->takeLinesReadAgain();
      },
      this);
  ui->wordList->setModel(model_);
  lookup_ = std::make_unique<SearchBoxControls>(ui->searchBox, ui->wordList, ui->statusBar, *model_);
  suggestionList_ = new SuggestionList(this);
  indexBuilder_ = std::make_unique<SuggestionIndexBuilder>();
  ui->speakButton->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
  TieSpeakButton(ui->speakButton, speech, ui->speakButton->toolTip());
  new speech::SilenceNote(speech, ui->statusBar, 0, this);
  // Beside the dictionary, wherever the working folder is later.
  const std::filesystem::path dataFile = std::filesystem::absolute(kDataFileName);
  historyView_ = new HistoryPage({ui->historyList, ui->historyNote, ui->exportHistoryButton}, ui->clearHistoryButton,
                                 HistoryFileOf(dataFile), dictionary_, this);
  favouritesView_ = new FavouritesPage({ui->favouritesList, ui->favouritesNote, ui->exportFavouritesButton},
                                       ui->removeFavouriteButton, ui->favouriteButton, ui->lookupPage, ui->statusBar,
                                       FavouritesFileOf(dataFile), dictionary_, this);
  connectHandlers();

  // Stays set until readInBackground() takes the result. Meanwhile readAgain() refuses to start,
  // and the first showEvent() goes by it to choose between waiting and showing an entry at once.
  readInBackground_ = mode == LoadMode::InBackground && Dictionary::IsLarge(kDataFileName);
  // A large file is read on a thread of its own while the window is made.
  if (readInBackground_)
    startRead();
  else
    Guarded([this] { loadDictionary(); });
}

MainWindow::~MainWindow() {
  addWordWindow_.reset();  // it may still look at the dictionary
}

void MainWindow::connectHandlers() {
  Bind(ui->searchBoxFontAction, &QAction::triggered, this, &MainWindow::changeSearchBoxFont);
  Bind(ui->wordListFontAction, &QAction::triggered, this, &MainWindow::changeWordListFont);
  Bind(ui->descriptionFontAction, &QAction::triggered, this, &MainWindow::changeDescriptionFont);
  Bind(ui->descriptionSearchBoxFontAction, &QAction::triggered, this, &MainWindow::changeDescriptionSearchBoxFont);
  Bind(ui->addNewWordAction, &QAction::triggered, this, &MainWindow::openAddWordWindow);
  Bind(ui->readAgainAction, &QAction::triggered, this, &MainWindow::readAgain);
  connect(ui->exitAction, &QAction::triggered, this, &QWidget::close);
  Bind(ui->backgroundColourButton, &QAbstractButton::clicked, this, &MainWindow::pickBackgroundColour);
  Bind(ui->findWordButton, &QAbstractButton::clicked, this, &MainWindow::showSelectedEntry);
  Bind(ui->descriptionSearchButton, &QAbstractButton::clicked, this, &MainWindow::searchDescriptions);
  Bind(ui->speakButton, &QAbstractButton::clicked, this, &MainWindow::speakEntry);
  // A shortcut's key, let go in the search box, finds no word there.
  shortcutReleases_ = new platform::ShortcutReleases(ui->searchBox);
  for (auto [keys, speak] : {std::pair(Qt::ALT | Qt::Key_S, &MainWindow::speakEntry),
                             std::pair(Qt::SHIFT | Qt::ALT | Qt::Key_S, &MainWindow::speakDescription)}) {
    auto* shortcut = new QShortcut(QKeySequence(keys), this);
    connect(shortcut, &QShortcut::activated, shortcutReleases_, &platform::ShortcutReleases::taken);
    Bind(shortcut, &QShortcut::activated, this, speak);
  }

  Bind(ui->searchBox->hooks(), &EventHooks::keyPress, this, &MainWindow::searchBoxKeyPressed);
  Bind(ui->searchBox->hooks(), &EventHooks::keyUp, this, &MainWindow::searchBoxKeyReleased);
  // Text an input method commits comes without a key release.
  Bind(ui->searchBox, &SelectOnFocusEdit::inputCommitted, this, &MainWindow::findTypedWord);
  auto* list = new EventHooks(ui->wordList);
  Bind(list, &EventHooks::doubleClick, this, &MainWindow::showDoubleClickedWord);
  Bind(list, &EventHooks::keyPress, this, &MainWindow::wordListKeyPressed);
  Bind(ui->descriptionSearchBox->hooks(), &EventHooks::keyPress, this, &MainWindow::descriptionSearchBoxKeyPressed);
  Bind(new EventHooks(ui->noteLabel), &EventHooks::click, this, &MainWindow::showSearchNote);

  // Keys typed faster than the list is made (a paste, a burst of keys) make
  // it once, after the last of them; a key for the list itself makes it
  // first (eventFilter).
  suggestionsDue_ = new QTimer(this);
  suggestionsDue_->setSingleShot(true);
  suggestionsDue_->setInterval(0);
  Bind(suggestionsDue_, &QTimer::timeout, this, &MainWindow::updateSuggestions);
  // Starting a timer that is already running restarts it, so a burst of changes ends in one
  // timeout. The overload without arguments drops the text the signal carries.
  connect(ui->searchBox, &QLineEdit::textChanged, suggestionsDue_, qOverload<>(&QTimer::start));
  Bind(suggestionList_, &SuggestionList::chosen, this, &MainWindow::showSuggestedEntry);
  connect(indexBuilder_.get(), &SuggestionIndexBuilder::built, this, &MainWindow::useSuggestionIndex);
  ui->searchBox->installEventFilter(this);
  connect(ui->pages, &QTabWidget::currentChanged, suggestionList_, &QWidget::hide);
  Bind(ui->pages, &QTabWidget::currentChanged, this, &MainWindow::pageChanged);
  for (KeptPage* view : {static_cast<KeptPage*>(historyView_), static_cast<KeptPage*>(favouritesView_)})
    Bind(view, &KeptPage::chosen, this, &MainWindow::showChosenWord);
}

// Also run after Add New Word commits. The steps depend on each other: the words are rebuilt, then
// counted, then indexed.
void MainWindow::reloadWordList() {
  ui->wordList->setUpdatesEnabled(false);
  // The words are rebuilt inside the model's reset, so that the view does not go on using rows of
  // the old list while they change.
  model_->Reset([this] { dictionary_.RebuildWords(); });
  ui->wordList->setUpdatesEnabled(true);
  ui->wordList->repaint();
  wordCount_ = static_cast<std::uint32_t>(dictionary_.words().size());
  buildSuggestionIndex();
}

// The old index goes at once, before the new one is ready, because its suggestions name lines by
// number and those may now be other words. Until useSuggestionIndex() gets the new one, the prefix
// selection alone makes offers.
void MainWindow::buildSuggestionIndex() {
  dictionary_.setSuggestions(nullptr);
  suggestionList_->hide();
  // An empty dictionary waits for nothing, so no note promises suggestions for it, and a build
  // still running for the earlier lines is stopped.
  suggestionsPending_ = !dictionary_.lines().empty();
  if (suggestionsPending_)
    indexBuilder_->start(dictionary_);
  else
    indexBuilder_->stop();
}

// The index and the flag are set before updateSuggestions(), which reads both, and before the
// signal, whose receivers may ask the dictionary for suggestions right away.
void MainWindow::useSuggestionIndex(std::shared_ptr<const find::SuggestionIndex> index) {
  dictionary_.setSuggestions(std::move(index));
  suggestionsPending_ = false;
  Guarded([this] { updateSuggestions(); });
  emit suggestionsChanged();
}

// Opens the list for text that no headword begins with, and hides it for empty text or a search
// box out of sight. Without an index it can hide the list but does not open it.
void MainWindow::updateSuggestions() {
  const std::string text = lookup_->SearchText();
  if (text.empty() || !ui->searchBox->isVisible()) return suggestionList_->hide();
  if (!dictionary_.suggestions()) {
    // While the index is made, the key release that finds no headword says
    // so (findTypedWord), at the cost of no further scan of the word list
    // here; a headword put into the box puts the note away.
    const std::size_t selected = lookup_->SelectedIndex();
    if (selected < dictionary_.words().size() && dictionary_.words()[selected].starts_with(text))
      suggestionList_->hide();
    return;
  }
  // Some headword begins with the text, so the word list beside the box can show where it leads:
  // with "কথা" in the dictionary, typing "কথ" opens no suggestions.
  if (dictionary_.words().FindPrefix(text) != kNone) return suggestionList_->hide();
  showSuggestionRows(Suggestions(dictionary_, text, 8, knownWords()));
}

// While the index is being made the note takes the place of `offered`, even if the prefix
// selection found rows.
void MainWindow::showSuggestionRows(const std::vector<Suggested>& offered) {
  if (!dictionary_.suggestions() && suggestionsPending_)
    suggestionList_->showNote(QStringLiteral("Preparing suggestions..."), ui->searchBox);
  else
    suggestionList_->showRows(SuggestionList::RowsOf(dictionary_, offered), ui->searchBox);
}

// The function asks the two pages each time it is called, so it sees words recorded since it was
// made. It holds `this` and must not outlive the window.
KnownWord MainWindow::knownWords() const {
  return [this](std::string_view headword) {
    return historyView_->lookedUp(headword) || favouritesView_->marked(headword);
  };
}

// The line goes into the box and the list first, then the find button is clicked, so the entry is
// shown, spoken and recorded like one looked up by hand.
void MainWindow::showSuggestedEntry(std::size_t line) {
  // The rows may have been made before the word list was last reloaded, and a shorter list no
  // longer has this line.
  if (line >= dictionary_.words().size()) return;
  lookup_->SetSearchText(dictionary_.words()[line]);
  lookup_->Select(line);
  ui->findWordButton->click();
}

// The count is set to zero first because a file that is missing or empty does not reach
// reloadWordList(). showFirstEntry() goes by the count.
void MainWindow::loadDictionary() {
  wordCount_ = 0;
  showLoadOutcome(dictionary_.Load(kDataFileName));
}

// Refuses while the first read is still running or a commit holds the lines. The text in the box
// is kept and looked up again afterwards, without being recorded a second time; with no text or no
// words the first entry is shown instead.
void MainWindow::readAgain() {
  if (readInBackground_ || (addWordWindow_ && addWordWindow_->committing())) return;
  // Taken before Load() replaces the lines; ChangeNote() needs both states.
  const EntryList before = dictionary_.lines();
  const std::string text = lookup_->SearchText();
  wordCount_ = 0;
  ui->descriptionBox->clear();
  speaker_->show({});
  favouritesView_->entryShown({});
  const LoadOutcome outcome = dictionary_.Load(kDataFileName);
  // showLoadOutcome() rebuilds the word list for a loaded file alone, so after a failed read the
  // old rows, count and total are cleared here.
  if (outcome != LoadOutcome::Loaded) {
    reloadWordList();
    wordCount_ = 0;
    ui->statusBar->setPanelText(2, QString());
  }
  // Words waiting in Add New Word go into what the file now holds.
  if (addWordWindow_) addWordWindow_->takeLinesReadAgain();
  showLoadOutcome(outcome, Dictionary::ChangeNote(before, dictionary_.lines()));
  // What the file now holds for the word in the box.
  if (!text.empty() && wordCount_ != 0)
    lookUp(text, Recording::RecordedElsewhere);
  else
    showFirstEntry();
}

// Any outcome but Loaded leaves the word list as it is, and callers that had words before must see
// to it themselves. The dictionary's notes follow in all three cases, with `note` last.
void MainWindow::showLoadOutcome(LoadOutcome outcome, const std::string& note) {
  switch (outcome) {
    case LoadOutcome::Missing:
      // Started from a terminal, the user learns where it was looked for.
      std::fprintf(stderr, "quillmere: no data file %s\n", std::filesystem::absolute(kDataFileName).c_str());
      ShowMessage(QStringLiteral("Can't load data file."));
      break;
    case LoadOutcome::Empty:
      ShowMessage(QStringLiteral("Data file seems empty!"));
      break;
    case LoadOutcome::Loaded:
      // Comes before the status text, which shows the count it sets.
      reloadWordList();
      ui->statusBar->setPanelText(2, QStringLiteral("Total words: ") + QString::number(wordCount_));
      platform::ToolTips::SetShown(this, true);
      break;
  }
  std::vector<std::string> notes = dictionary_.notes();
  if (!note.empty()) notes.push_back(note);
  ShowNotes(notes);
}

// The work is done at the first show alone; a window hidden and shown again keeps its entry.
// Without a background read the words are there already and the first entry can be shown.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (!readInBackground_) {
    Guarded([this] { showFirstEntry(); });
    return;
  }
  // The user's input waits for the read from now on.
  ui->wordList->setPlaceholderText(QStringLiteral("Loading..."));
  setCursor(Qt::BusyCursor);
  inputHold_ = std::make_unique<InputHold>(this);
  // Put off until the event loop runs again, because readInBackground() may wait in a loop of its
  // own, which must not start inside the show event.
  QTimer::singleShot(0, this, &MainWindow::readInBackground);
}

// Sees the search box's keys before the box does, so that the open suggestion list can take them.
// The cast to QKeyEvent relies on the two event types tested first.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->searchBox && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const auto& key = *static_cast<QKeyEvent*>(event);
    const bool forTheList = key.modifiers() & Qt::AltModifier || key.key() == Qt::Key_Down || key.key() == Qt::Key_Up ||
                            key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape;
    // When Down follows the last letter before the timer has run, the list for the full text is
    // made here, so the key moves in that list and not in an older one. Stopping the timer spares
    // making it twice.
    if (event->type() == QEvent::KeyPress && forTheList && suggestionsDue_->isActive()) {
      suggestionsDue_->stop();
      Guarded([this] { updateSuggestions(); });
    }
    bool swallowed = false;
    Guarded([&] { swallowed = suggestionList_->takeKey(key); });
    // Alt+1 to Alt+9 chose a row: their releases find no word in the box.
    if (swallowed && key.type() == QEvent::KeyPress && key.modifiers() & Qt::AltModifier) shortcutReleases_->taken();
    // Returning true keeps the key from the box and from the handlers behind it, which would step
    // through the word list or look the text up.
    if (swallowed) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// The end of the read is passed on as a queued call, so readDone_ and inputHold_ are touched on
// the window's thread alone. With the window as its context, the call is dropped if the window is
// destroyed first.
void MainWindow::startRead() {
  if (dictionary_.loading()) return;
  dictionary_.StartLoad(kDataFileName, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          readDone_ = true;
          // The read may end before the window is first shown, when there is no hold to quit yet;
          // readDone_ then tells readInBackground() not to wait.
          if (inputHold_) inputHold_->quit();
        },
        Qt::QueuedConnection);
  });
}

// Waits for the read if it is still running, then shows its outcome and the first entry.
// closeEvent() can end the wait as well.
void MainWindow::readInBackground() {
  if (!readDone_) inputHold_->exec();
  // Moved into a local, the hold lives until the end of this method, while a close from here on
  // finds inputHold_ empty and has nothing to quit.
  const std::unique_ptr<InputHold> hold = std::move(inputHold_);
  unsetCursor();
  // The window was closed during the wait and the dictionary cleared, so there is no result to
  // show.
  if (closed_) return;
  readInBackground_ = false;
  ui->wordList->setPlaceholderText(QString());
  wordCount_ = 0;
  Guarded([this] { showLoadOutcome(dictionary_.FinishLoad()); });
  Guarded([this] { lostLines_->check(); });  // lost while they were read
  Guarded([this] { showFirstEntry(); });
  emit wordListReady();
  // Comes last, so that the input that waited meets the filled word list and the first entry, and
  // is not overwritten by them.
  hold->Release();
}

// Sets the focus to the search box even when there is no word to show.
void MainWindow::showFirstEntry() {
  if (wordCount_ != 0 && !dictionary_.lines().empty()) {
    lookup_->SetSearchText(dictionary_.words()[0]);
    lookup_->Select(0);
    // Shown for the user, not looked up by the user: not recorded.
    recordShown_ = false;
    // click() runs its handler before it returns, so recordShown_ covers exactly this entry and
    // can be set back on the next line.
    ui->findWordButton->click();
    recordShown_ = true;
  }
  ui->searchBox->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) suggestionList_->hide();
}

// The suggestion list is placed by the search box when it opens and would be left behind by a
// move; a resize hides it for the same reason.
void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  suggestionList_->hide();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  suggestionList_->hide();
}

// closed_ is set before the hold is told to quit, because readInBackground() goes on once the wait
// ends and must find it set. Signal receivers find the dictionary cleared already.
void MainWindow::closeEvent(QCloseEvent* event) {
  closed_ = true;
  suggestionList_->hide();
  if (inputHold_) inputHold_->quit();
  Guarded([this] { dictionary_.Clear(); });
  event->accept();
  emit closed();
}

// Sets the font and the text colour from one dialog and leaves the background role alone. A
// cancelled dialog changes nothing.
void MainWindow::changeFont(QWidget* target) {
  if (!fontDialog_.Execute(this)) return;
  target->setFont(fontDialog_.font());
  QPalette p = target->palette();
  p.setColor(QPalette::Text, fontDialog_.color());
  target->setPalette(p);
}

void MainWindow::changeSearchBoxFont() { changeFont(ui->searchBox); }
void MainWindow::changeWordListFont() { changeFont(ui->wordList); }
void MainWindow::changeDescriptionFont() { changeFont(ui->descriptionBox); }
void MainWindow::changeDescriptionSearchBoxFont() { changeFont(ui->descriptionSearchBox); }

// Keeps one window: a second request brings the open one to the front, with whatever was typed in
// it.
void MainWindow::openAddWordWindow() {
  if (!addWordWindow_) {
    addWordWindow_ = std::make_unique<AddWordWindow>(dictionary_);
    // The centre of the window's own rectangle is half its size, so the two centres meet: a window
    // of 400 by 300 in an area of 1920 by 1080 goes to (959 - 199, 539 - 149) = (760, 390).
    addWordWindow_->move(screen()->availableGeometry().center() - addWordWindow_->rect().center());
    connect(addWordWindow_.get(), &AddWordWindow::wordsCommitted, this, &MainWindow::reloadWordList);
    // Freed once the close has run its course; a close that reaches it again
    // (input queued before it closed) finds it let go already.
    connect(addWordWindow_.get(), &AddWordWindow::closed, this, [this, window = addWordWindow_.get()] {
      if (addWordWindow_.get() == window) addWordWindow_.release()->deleteLater();
    });
  }
  addWordWindow_->show();
  addWordWindow_->raise();
  addWordWindow_->activateWindow();
}

void MainWindow::pickBackgroundColour() {
  if (!colourDialog_.Execute(this)) return;
  for (QWidget* w : {static_cast<QWidget*>(ui->searchBox), static_cast<QWidget*>(ui->wordList),
                     static_cast<QWidget*>(ui->descriptionBox), static_cast<QWidget*>(ui->descriptionSearchBox)})
    SetBackground(w, colourDialog_.color());
}

void MainWindow::searchBoxKeyPressed(QKeyEvent* event) {
  // Goes by the text the key types, not by its code. A space completes the word from the selected
  // line.
  if (event->text().startsWith(u' ')) {
    event->accept();
    CompleteFromSelection(dictionary_.words(), *lookup_);
  } else if (IsEnterKey(event->key())) {
    event->accept();
    ui->findWordButton->click();
  }
}

// Works on the release, when the box already holds the typed text. Up and Down step through the
// word list; if they could not step, the text is looked up like after other keys.
void MainWindow::searchBoxKeyReleased(int key) {
  bool stepped = false;
  if (key == Qt::Key_Up) stepped = StepSelection(StepDirection::Up, dictionary_.words(), wordCount_, *lookup_);
  if (key == Qt::Key_Down) stepped = StepSelection(StepDirection::Down, dictionary_.words(), wordCount_, *lookup_);
  // Enter is left out because its press has already shown the selected entry, and another prefix
  // search could move the selection away from that line.
  if (!stepped && !IsEnterKey(key)) findTypedWord();
}

// Selects the first match for the text as it stands, forgetting any earlier stepping.
void MainWindow::findTypedWord() {
  lookup_->ForgetSelecting();
  FindPrefixMatch(dictionary_.words(), *lookup_);
  // Once the index is made, the list follows the text (updateSuggestions).
  if (dictionary_.suggestions() || !suggestionsPending_) return;
  // Reached only while the index is being made, so showSuggestionRows() shows its note and the
  // empty rows are not used.
  if (!lookup_->Selected() && !lookup_->SearchText().empty() && ui->searchBox->isVisible())
    showSuggestionRows({});
  else
    suggestionList_->hide();
}

void MainWindow::showSelectedEntry() {
  if (!dictionary_.LinesSound()) return;  // they are read again first
  if (const auto line = ShowSelectedEntry(dictionary_.words(), dictionary_.lines(), *lookup_)) showEntry(*line);
}

// The way to the screen shared by the find button and lookUp(). recordShown_ holds back the
// history alone; the speaker and the favourites page follow whatever entry is shown.
void MainWindow::showEntry(std::string_view line) {
  ui->descriptionBox->setText(FromBytes(line));
  speaker_->show(line);
  if (recordShown_) recordShownEntry(line);
  favouritesView_->entryShown(line);
}

void MainWindow::recordShownEntry(std::string_view line) {
  historyView_->record(line);
  // The History page lists it at once when it is the page showing.
  if (ui->pages->currentWidget() == ui->historyPage) historyView_->refresh();
}

void MainWindow::showLookupPage() {
  ui->pages->setCurrentWidget(ui->lookupPage);
  ui->searchBox->setFocus(Qt::OtherFocusReason);
}

void MainWindow::selectSearchText() {
  // The next word typed replaces it.
  ui->searchBox->selectAll();
}

// Goes to the lookup page first, so that the box can take the focus, and selects its text last,
// since setting the text would undo the selection. `kept` may be empty; then a word that is gone
// leaves the entry text as it was.
void MainWindow::showChosenWord(const std::string& headword, const std::string& kept) {
  showLookupPage();
  const std::size_t i = dictionary_.words().Find(headword);
  lookup_->SetSearchText(headword);
  if (i != kNone) {
    lookup_->Select(i);
    ui->findWordButton->click();
  } else {
    // Gone from the dictionary: the nearest headwords, and the entry as it
    // was marked, if it was.
    FindPrefixMatch(dictionary_.words(), *lookup_);
    if (!kept.empty()) {
      ui->descriptionBox->setText(FromBytes(kept));
      favouritesView_->entryShown(kept);
    }
  }
  selectSearchText();
}

// A page is refreshed when it becomes the current one. An entry recorded while the history page is
// showing is handled by recordShownEntry().
void MainWindow::pageChanged() {
  if (ui->pages->currentWidget() == ui->historyPage) historyView_->refresh();
  if (ui->pages->currentWidget() == ui->favouritesPage) favouritesView_->refresh();
}

// Used for a word that comes from outside the box, and again after the file is reread. Ends in an
// entry or in suggestions, and in either case with the text selected.
void MainWindow::lookUp(std::string_view text, Recording recording) {
  showLookupPage();
  lookup_->SetSearchText(text);
  // A first choice that the exact headword may replace: if "করা" stands before "কর" in the file, a
  // search for "কর" selects "করা" here and is then moved to "কর".
  FindPrefixMatch(dictionary_.words(), *lookup_);
  // The headword itself, where an unsorted file has it after another that begins with it.
  if (const std::size_t i = FindHeadword(dictionary_.words(), text); i != kNone) lookup_->Select(i);
  if (const auto line = ShowSelectedEntry(dictionary_.words(), dictionary_.lines(), *lookup_)) {
    // Shown and recorded elsewhere already (the popup), it is not recorded twice.
    recordShown_ = recording == Recording::Record;
    showEntry(*line);
    recordShown_ = true;
  } else {
    showSuggestions(text);
  }
  selectSearchText();
}

// Selects a line without showing its entry, so a guess is not recorded as looked up. The prefix
// selection can give that line even before the index is made.
void MainWindow::showSuggestions(std::string_view text) {
  // The list selects the best guess; the engine's offers open below the box.
  const std::vector<Suggested> offered = Suggestions(dictionary_, text, 8, knownWords());
  if (!offered.empty()) lookup_->Select(offered.front().line);
  // The same conditions as in updateSuggestions(), so the list does not open here and close again
  // when the timer runs.
  if (text.empty() || !ui->searchBox->isVisible() || dictionary_.words().FindPrefix(text) != kNone)
    suggestionList_->hide();
  else
    showSuggestionRows(offered);
}

// With Shift held during a click the description is spoken. The Shift+Alt+S shortcut has its own
// handler and does not depend on the modifiers read here.
void MainWindow::speakEntry() { speaker_->press(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); }

void MainWindow::speakDescription() { speaker_->press(true); }

// The double click has selected the row already; its headword replaces the text in the box, so the
// box and the entry shown agree.
void MainWindow::showDoubleClickedWord() {
  const std::size_t i = lookup_->SelectedIndex();
  if (i == kNone || i >= dictionary_.words().size()) return;
  lookup_->SetSearchText(dictionary_.words()[i]);
  ui->findWordButton->click();
}

void MainWindow::wordListKeyPressed(QKeyEvent* event) {
  if (!IsEnterKey(event->key())) return;
  event->accept();
  ui->findWordButton->click();
}

void MainWindow::descriptionSearchBoxKeyPressed(QKeyEvent* event) {
  if (!IsEnterKey(event->key())) return;
  event->accept();
  ui->descriptionSearchButton->click();
}

// Fills the entry box with all the matching lines. An empty query leaves the entry shown as it is.
void MainWindow::searchDescriptions() {
  const std::string query = ToBytes(ui->descriptionSearchBox->text());
  if (query.empty()) return;
  ui->descriptionBox->clear();
  ui->statusBar->setPanelText(0, QStringLiteral("Searching..."));
  // Lets "Searching..." be painted before the search keeps this thread busy. Input is left out, so
  // no key or click can start another search or change the lines in between.
  ProcessEventsExceptInput();
  const EntryList& lines = dictionary_.lines();
  SearchResultText result(lines, FindMatchingLines(query, lines));
  // Read now because `result` is moved into the text box's lines below.
  const auto count = result.matchCount();
  // The results are not a single entry, so there is nothing for the speak button to speak or for
  // the favourites button to mark.
  speaker_->show({});
  favouritesView_->entryShown({});
  ui->descriptionBox->setLines(std::make_shared<SearchResultLines>(std::move(result)));
  ui->statusBar->setPanelText(1, QStringLiteral("Total Match Found: ") + QString::number(count));
  ui->statusBar->setPanelText(0, QString());
}

void MainWindow::showSearchNote() {
  ShowMessage(
      QStringLiteral("Enter a Bengali or English word here to search in \"description\" data.\r\n"
                     "This does not work exactly as a dictionary.\r\n"
                     "But sometimes you may find this useful."));
}

}  // namespace quillmere::windows
