// The history and the favourites in the main window, driven through real key
// and mouse events: what is recorded, the History and Favourites pages, the
// star button and Ctrl+D, clearing, exporting.
#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "core/kept/Favourites.h"
#include "core/kept/History.h"
#include "tests/support/MainWindowControls.h"
#include "tests/support/WindowTest.h"
#include "windows/MainWindow.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;

using namespace quillmere::testing;

namespace {

// The data begins with "apple", so apple is row 0 of the word list and the entry shown at start;
// the row numbers in the tests count from it. For example, কলা is row 2 and জল is row 4.
const std::string kData = std::string("apple [ apel ]  a fruit\r\n") + kFourWords;

// The main window and the controls these tests use.
struct Window : quillmere::testing::MainWindowControls {
  // These initialisers run after the base class is built, so form already exists. findChild looks
  // a widget up by its object name and gives null when none matches, so renaming a widget in the
  // window breaks the tests here.
  QTabWidget* pages = form.findChild<QTabWidget*>(QStringLiteral("pages"));
  QToolButton* star = form.findChild<QToolButton*>(QStringLiteral("favouriteButton"));
  QTreeView* history = form.findChild<QTreeView*>(QStringLiteral("historyList"));
  QTreeView* favourites = form.findChild<QTreeView*>(QStringLiteral("favouritesList"));

  // The type defaults to QPushButton, so buttons are fetched by name alone, while labels and line
  // edits must name their type. A wrong type gives null, just like a wrong name.
  template <typename T = QPushButton>
  T* Get(const char* name) {
    return form.findChild<T*>(QString::fromUtf8(name));
  }
  // Clicks the tab of the page `name`.
  void OpenPage(const char* name) {
    // The page's index is looked up rather than fixed, so the tests do not depend on the order of
    // the tabs. The click goes to the tab bar, as a user's would, instead of setting the current
    // index.
    const int i = pages->indexOf(form.findChild<QWidget*>(QString::fromUtf8(name)));
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(i).center());
    QCOMPARE(pages->currentIndex(), i);
  }
  // Types `word` into the search box, completes it with Space and presses Enter.
  void LookUp(const QString& word) {
    // Selecting the old text first makes the typed word replace it. Typing খা and then Space
    // completes to খাতা, and Enter shows that entry.
    search->selectAll();
    Type(word);
    QTest::keyClick(search, Qt::Key_Space);
    QTest::keyClick(search, Qt::Key_Return);
  }
  // Reads the display text from the model, not from the screen, so `column` is the model's number
  // even where the header shows the columns in another order. A cell without text comes back as an
  // empty string.
  static QStringList Column(QTreeView* view, int column) {
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
      texts << view->model()->index(row, column).data().toString();
    return texts;
  }
  // An item view takes a double click only on the row that was pressed last, so the plain click
  // has to come first. Both events go to the viewport because visualRect is in its coordinates.
  void DoubleClickRow(QTreeView* view, int row) {
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  }
};

// Turns a file name into its full path inside the working folder, in the type the history and
// favourites files are opened with.
std::filesystem::path InFolder(const WorkingFolder& dir, const char* name) {
  return std::filesystem::path(dir.Path(QString::fromUtf8(name)).toStdString());
}

// Reads the history from disk through a new HistoryFile, so it checks what the window really
// wrote. The result has one headword per lookup, oldest first and with repeats, whereas the
// History page groups them by word.
std::vector<std::string> RecordedHeadwords(const WorkingFolder& dir) {
  std::vector<std::string> words;
  for (const quillmere::kept::Lookup& l :
       quillmere::kept::HistoryFile(InFolder(dir, quillmere::kept::kHistoryFileName)).Read())
    words.push_back(l.headword);
  return words;
}

}  // namespace

// Qt Test runs each private slot as a test, in the order declared. A slot whose name ends in _data
// fills the table for the test of the same name, which then runs once per row. Each test builds
// its WorkingFolder before its Window, so the files are there when the window starts and the
// folder outlives it.
class KeptWordsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyEntryTheUserAsksForIsRecordedNotTheFirstAtStart();
  void choosingAWordInTheHistoryShowsItsEntry();
  void aLookupFromElsewhereLandsReadyAndIsRecordedOnce_data();
  void aLookupFromElsewhereLandsReadyAndIsRecordedOnce();
  void theHistoryPageListsLookupsWhileItShows();
  void clearHistoryAsksFirst();
  void starAndCtrlDMarkTheEntryShown_data();
  void starAndCtrlDMarkTheEntryShown();
  void favouritesPageMarksMissingWordsAndRemovesMarks();
  void exportWritesAnkiNotesOrADictionary_data();
  void exportWritesAnkiNotesOrADictionary();
  void aLinkAtTheHistorysNameIsNeverWrittenAndIsToldOnItsPage();
};

// Looks words up by Enter, the tick button and a double click, then compares the page with the
// file. The apple entry shown at start must appear in neither.
void KeptWordsTest::everyEntryTheUserAsksForIsRecordedNotTheFirstAtStart() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  QCOMPARE(w.description->text(), QStringLiteral("apple [ apel ]  a fruit"));
  w.LookUp(U("খা"));  // Enter
  QCOMPARE(w.description->text(), U("খাতা [ khata ]  notebook"));
  w.search->selectAll();
  w.Type(U("ক"));
  // Both কলম and কলা begin with ক; the completion takes কলম.
  QTest::keyClick(w.search, Qt::Key_Space);
  QTest::mouseClick(w.find, Qt::LeftButton);  // the tick button
  QCOMPARE(w.description->text(), U("কলম [ kolom ]  pen"));
  // Row 4 is জল, the last of the five words.
  const QRect item = w.list->visualRect(w.list->model()->index(4, 0));
  QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, item.center());  // a double click
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));
  w.LookUp(U("খা"));  // again

  w.OpenPage("historyPage");
  // One row per word, the latest lookup first: খাতা was looked up first but also last, so it leads
  // with a count of 2.
  QCOMPARE(Window::Column(w.history, 0), (QStringList{U("খাতা"), U("জল"), U("কলম")}));
  QCOMPARE(Window::Column(w.history, 2), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1")}));
  QCOMPARE(w.history->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Last looked up"));
  QCOMPARE(Window::Column(w.history, 1)[0],
           QString::fromStdString(quillmere::kept::LocalTimeText(quillmere::kept::Now())));
  // The note adds up the counts, 2 + 1 + 1 = 4 lookups, over 3 different words.
  QCOMPARE(w.Get<QLabel>("historyNote")->text(),
           QStringLiteral("4 lookups of 3 words. Enter or a double click shows a word's entry."));
  QCOMPARE(RecordedHeadwords(dir), (std::vector<std::string>{"খাতা", "কলম", "জল", "খাতা"}));
}

// Follows the order of the history as rows are chosen: each choice that finds an entry is itself a
// lookup and moves its word to the top, so the same row number means another word later on.
void KeptWordsTest::choosingAWordInTheHistoryShowsItsEntry() {
  WorkingFolder dir(kData);
  quillmere::kept::HistoryFile file(InFolder(dir, quillmere::kept::kHistoryFileName));
  // Recorded from oldest to newest, before the window exists, so the page lists them in reverse
  // with কলম at the top.
  for (const char* word : {"জল", "gone", "কলা", "কলম"}) file.Record({quillmere::kept::Now(), word});
  Window w;
  w.Show();
  w.OpenPage("historyPage");
  QCOMPARE(Window::Column(w.history, 0), (QStringList{U("কলম"), U("কলা"), QStringLiteral("gone"), U("জল")}));
  // Each word's first meaning beside it; none for a word the dictionary lost.
  QCOMPARE(Window::Column(w.history, 3),
           (QStringList{QStringLiteral("pen"), QStringLiteral("banana"), QString(), QStringLiteral("water")}));
  // The meaning is column 3 of the model but is shown second, right beside the word.
  QCOMPARE(w.history->header()->visualIndex(3), 1);
  w.history->setFocus();
  // Down goes from the top row to row 1, which is কলা.
  QTest::keyClick(w.history, Qt::Key_Down);
  QTest::keyClick(w.history, Qt::Key_Return);  // Enter
  QCOMPARE(w.pages->currentWidget(), w.Get<QWidget>("lookupPage"));
  QCOMPARE(w.search->text(), U("কলা"));
  QCOMPARE(w.list->currentIndex().row(), 2);
  QCOMPARE(w.description->text(), U("কলা [ kola ]  banana"));
  // The focus and the selected text leave the box ready for the next word, which would replace
  // this one.
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.search));
  QCOMPARE(w.search->selectedText(), U("কলা"));

  w.OpenPage("historyPage");
  // The order is now কলা, কলম, gone, জল, so row 3 below is still জল.
  QCOMPARE(Window::Column(w.history, 0)[0], U("কলা"));  // looked up again
  w.DoubleClickRow(w.history, 3);
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));

  // A word no longer in the dictionary: put in the search box, the entry
  // shown before left as it was.
  w.OpenPage("historyPage");
  // Showing জল moved it to the top, giving জল, কলা, কলম, gone; row 3 is therefore the lost word
  // this time.
  w.DoubleClickRow(w.history, 3);
  QCOMPARE(w.search->text(), QStringLiteral("gone"));
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));
}

// The last column tells whether the caller has recorded the lookup itself, in which case the
// window must not record it again.
void KeptWordsTest::aLookupFromElsewhereLandsReadyAndIsRecordedOnce_data() {
  QTest::addColumn<QString>("word");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<bool>("recordedElsewhere");
  QTest::newRow("--lookup of a headword") << U("জল") << U("জল [ jol ]  water") << false;
  QTest::newRow("the popup's Open") << U("জল") << U("জল [ jol ]  water") << true;
  // The word starts with the headword কলম but is not one itself, so the entry shown at start
  // stays.
  QTest::newRow("a word that is no headword") << U("কলমদানি") << U("apple [ apel ]  a fruit") << false;
}

// --lookup, the popup's Open: the lookup page comes to the front, the text
// selected so that the next word typed replaces it, the focus in the box.
void KeptWordsTest::aLookupFromElsewhereLandsReadyAndIsRecordedOnce() {
  QFETCH(QString, word);
  QFETCH(QString, entry);
  QFETCH(bool, recordedElsewhere);
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  // Starting on another page with the focus in its list makes the checks below prove that lookUp
  // moved both.
  w.OpenPage("historyPage");
  w.history->setFocus();
  w.form.lookUp(word.toStdString(),
                recordedElsewhere ? MainWindow::Recording::RecordedElsewhere : MainWindow::Recording::Record);
  QCOMPARE(w.pages->currentWidget(), w.Get<QWidget>("lookupPage"));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.search));
  QCOMPARE(w.search->text(), word);
  QCOMPARE(w.search->selectedText(), word);
  QCOMPARE(w.description->text(), entry);
  // An entry that was found starts with its word: "জল [ jol ]  water" does, while the apple entry
  // does not start with কলমদানি. The three rows thus expect 1, 0 and 0 records.
  const bool found = entry.startsWith(word);
  // The file is read again until the count matches or the wait runs out, so the record need not be
  // on disk as soon as lookUp returns.
  QTRY_COMPARE(RecordedHeadwords(dir).size(), std::size_t(found && !recordedElsewhere ? 1 : 0));
  w.Type(U("ক"));
  QCOMPARE(w.search->text(), U("ক"));  // replaced, not appended
}

// A lookup recorded while the History page is open must appear there without the page being opened
// again, and must not bring the lookup page to the front.
void KeptWordsTest::theHistoryPageListsLookupsWhileItShows() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  w.OpenPage("historyPage");
  QCOMPARE(w.history->model()->rowCount(), 0);
  // The whole entry line is passed in; the history keeps its headword, কলা.
  w.form.recordShownEntry("কলা [ kola ]  banana");  // the popup showed it
  QTRY_COMPARE(Window::Column(w.history, 0), QStringList{U("কলা")});
  QCOMPARE(w.pages->currentWidget(), w.Get<QWidget>("historyPage"));
}

void KeptWordsTest::clearHistoryAsksFirst() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  w.LookUp(U("জ"));
  w.OpenPage("historyPage");
  QCOMPARE(w.history->model()->rowCount(), 1);
  // The answer must be set up before the click, because the click does not return until the
  // question is closed.
  auto no = WhenModal([](QWidget* m) { PressButton(m, QMessageBox::No); });
  QTest::mouseClick(w.Get("clearHistoryButton"), Qt::LeftButton);
  QVERIFY(no->seen);
  QCOMPARE(no->text, QStringLiteral("Forget every word looked up?"));
  // No leaves the list as it was.
  QCOMPARE(w.history->model()->rowCount(), 1);
  auto yes = WhenModal([](QWidget* m) { PressButton(m, QMessageBox::Yes); });
  QTest::mouseClick(w.Get("clearHistoryButton"), Qt::LeftButton);
  QVERIFY(yes->seen);
  QCOMPARE(w.history->model()->rowCount(), 0);
  QCOMPARE(w.Get<QLabel>("historyNote")->text(), QStringLiteral("No word looked up yet."));
  // The file itself must be emptied too, or the words would be back at the next start.
  QCOMPARE(dir.Read(quillmere::kept::kHistoryFileName), QByteArray());
}

// An empty `focus` means a click on the star; otherwise it is the object name of the widget that
// gets the focus before Ctrl+D.
void KeptWordsTest::starAndCtrlDMarkTheEntryShown_data() {
  QTest::addColumn<QString>("focus");
  QTest::newRow("star button") << QString();
  QTest::newRow("Ctrl+D in the search box") << QStringLiteral("searchBox");
  QTest::newRow("Ctrl+D in the word list") << QStringLiteral("wordList");
  QTest::newRow("Ctrl+D in the description") << QStringLiteral("descriptionBox");
}

void KeptWordsTest::starAndCtrlDMarkTheEntryShown() {
  QFETCH(QString, focus);
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  w.LookUp(U("জ"));
  const QString searchText = w.search->text();
  auto toggle = [&] {
    if (focus.isEmpty()) {
      QTest::mouseClick(w.star, Qt::LeftButton);
      return;
    }
    QWidget* target = w.form.findChild<QWidget*>(focus);
    target->setFocus();
    // The key is sent to whichever widget really holds the focus, as the keyboard would do, since
    // a widget may pass the focus on to another one.
    QWidget* receiver = QApplication::focusWidget();
    QTest::keyClick(receiver, Qt::Key_D, Qt::ControlModifier);
  };
  QVERIFY(w.star->isEnabled());
  QVERIFY(!w.star->isChecked());
  QCOMPARE(w.star->toolTip(), QStringLiteral("Add the word to your favourites (Ctrl+D)."));
  toggle();
  QVERIFY(w.star->isChecked());
  QCOMPARE(w.star->toolTip(), QStringLiteral("Remove the word from your favourites (Ctrl+D)."));
  // This object stays open while the window changes the same file, so the later calls to Current
  // and Contains must see what the window has written since.
  quillmere::kept::FavouritesFile file(InFolder(dir, quillmere::kept::kFavouritesFileName));
  QCOMPARE(file.Current().size(), 1u);
  // The whole entry is kept, not just the headword, which is what lets a favourite still be shown
  // once the dictionary has lost it.
  QCOMPARE(file.Current()[0].line, std::string("জল [ jol ]  water"));
  // Nothing else changed: the text, the entry, the list.
  QCOMPARE(w.search->text(), searchText);
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));

  // The star follows the entry shown: off for খাতা, on again when জল comes back.
  w.LookUp(U("খা"));  // another entry: not a favourite
  QVERIFY(!w.star->isChecked());
  w.LookUp(U("জ"));
  QVERIFY(w.star->isChecked());
  toggle();
  QVERIFY(!w.star->isChecked());
  QVERIFY(!file.Contains("জল"));

  // A description search shows no one entry: nothing to mark.
  w.Get<QLineEdit>("descriptionSearchBox")->setText(QStringLiteral("a"));
  QTest::mouseClick(w.Get("descriptionSearchButton"), Qt::LeftButton);
  QVERIFY(!w.star->isEnabled());
  // With the star disabled, the shortcut must do nothing either, so the favourites stay empty.
  QTest::keyClick(w.search, Qt::Key_D, Qt::ControlModifier);
  QVERIFY(file.Current().empty());
}

void KeptWordsTest::favouritesPageMarksMissingWordsAndRemovesMarks() {
  WorkingFolder dir(kData);
  quillmere::kept::FavouritesFile file(InFolder(dir, quillmere::kept::kFavouritesFileName));
  // The second argument is the time of the mark, and the page lists the latest first: 300, 200,
  // 100 gives জল, নেই, কলম.
  file.Add("কলম [ kolom ]  pen", 100);
  file.Add("নেই [ nei ]  gone from the dictionary", 200);
  file.Add("জল [ jol ]  water", 300);
  Window w;
  w.Show();
  w.OpenPage("favouritesPage");
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("জল"), U("নেই"), U("কলম")}));
  QCOMPARE(Window::Column(w.favourites, 2),
           (QStringList{QString(), QStringLiteral("not in the dictionary"), QString()}));
  // The first meaning beside each, the missing one's as it was marked.
  QCOMPARE(Window::Column(w.favourites, 3), (QStringList{QStringLiteral("water"),
                                                         QStringLiteral("gone from the dictionary"),
                                                         QStringLiteral("pen")}));
  QCOMPARE(w.Get<QLabel>("favouritesNote")->text(),
           QStringLiteral("3 favourites. 1 no longer in the dictionary: shown as they were marked."));

  // Chosen, the missing one shows the entry as it was marked, still a favourite.
  w.DoubleClickRow(w.favourites, 1);
  QCOMPARE(w.pages->currentWidget(), w.Get<QWidget>("lookupPage"));
  QCOMPARE(w.description->text(), U("নেই [ nei ]  gone from the dictionary"));
  QVERIFY(w.star->isChecked());

  w.OpenPage("favouritesPage");
  w.favourites->setFocus();
  // Down lands on row 1, নেই, so that is the row Delete removes.
  QTest::keyClick(w.favourites, Qt::Key_Down);
  QTest::keyClick(w.favourites, Qt::Key_Delete);
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("জল"), U("কলম")}));
  // The selection stays at row 1, now কলম, so that the keyboard can carry on from the same place.
  QCOMPARE(w.favourites->currentIndex().row(), 1);
  // Undone by Ctrl+Z, or by the status bar's Undo: back where it stood, as it was marked.
  QCOMPARE(w.Panel(0), U("Removed নেই from your favourites."));
  auto* undo = w.Get("undoRemovalButton");
  QVERIFY(undo->isVisible());
  QTest::keyClick(w.favourites, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("জল"), U("নেই"), U("কলম")}));
  // Undo also makes the restored row current again, which the next Delete relies on.
  QCOMPARE(w.favourites->currentIndex().row(), 1);
  QVERIFY(!undo->isVisible());
  QCOMPARE(w.Panel(0), QString());
  QTest::keyClick(w.favourites, Qt::Key_Delete);
  QTest::mouseClick(undo, Qt::LeftButton);
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("জল"), U("নেই"), U("কলম")}));
  // The undo must restore the file as well as the list, with the entry's text as it was marked.
  QCOMPARE(file.Current()[1].line, std::string("নেই [ nei ]  gone from the dictionary"));
  QTest::keyClick(w.favourites, Qt::Key_Delete);
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("জল"), U("কলম")}));
  // নেই has just been removed again, so the button acts on row 1, which is now কলম, and জল is
  // left.
  QTest::mouseClick(w.Get("removeFavouriteButton"), Qt::LeftButton);
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("জল")}));
  QCOMPARE(w.Get<QLabel>("favouritesNote")->text(), QStringLiteral("1 favourite."));
  // নেই has been on the lookup page since the double click above, so its removal here must turn
  // the star off there.
  QVERIFY(!w.star->isChecked());  // the entry shown lost its mark

  // Another copy's mark is listed the next time the page opens.
  quillmere::kept::FavouritesFile(InFolder(dir, quillmere::kept::kFavouritesFileName)).Add("কলা [ kola ]  banana", 400);
  // Going to another page first is needed: clicking the tab of the page already shown changes no
  // page and so opens nothing.
  w.OpenPage("lookupPage");
  w.OpenPage("favouritesPage");
  QCOMPARE(Window::Column(w.favourites, 0), (QStringList{U("কলা"), U("জল")}));
}

// `filter` is the position of the file type in the save dialog, 0 for Anki notes and 1 for a
// dictionary. `written` is the exact content of the file, and %1 in `message` stands for its path.
// In the Anki notes the two spaces before the meaning become a tab, and & becomes &amp; because
// the header declares HTML.
void KeptWordsTest::exportWritesAnkiNotesOrADictionary_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("filter");
  QTest::addColumn<QByteArray>("written");
  QTest::addColumn<QString>("message");
  QTest::newRow("favourites for Anki") << QStringLiteral("favourites") << 0
                                       << QByteArray(
                                              "#separator:tab\r\n#html:true\r\n#columns:Front\tBack\r\n"
                                              "কলা [ kola ]\tbanana\r\n"
                                              "নেই [ nei ]\tgone &amp; missing\r\n")
                                       << QStringLiteral("2 entries written to %1.");
  // The history holds headwords without their entries, so নেই cannot be written and is counted in
  // the message. A favourite carries its own entry and is exported even when the dictionary lacks
  // the word.
  QTest::newRow("history as a dictionary")
      << QStringLiteral("history") << 1 << QByteArray("কলা [ kola ]  banana\r\nজল [ jol ]  water\r\n")
      << QStringLiteral("2 entries written to %1. 1 word is no longer in the dictionary.");
}

void KeptWordsTest::exportWritesAnkiNotesOrADictionary() {
  QFETCH(QString, page);
  QFETCH(int, filter);
  QFETCH(QByteArray, written);
  QFETCH(QString, message);
  WorkingFolder dir(kData);
  quillmere::kept::FavouritesFile favourites(InFolder(dir, quillmere::kept::kFavouritesFileName));
  favourites.Add("নেই [ nei ]  gone & missing", 1);
  favourites.Add("কলা [ kola ]  banana", 2);
  quillmere::kept::HistoryFile history(InFolder(dir, quillmere::kept::kHistoryFileName));
  // All three have the same time, so their order rests on the order of recording: কলা, recorded
  // last, is written first.
  for (const char* word : {"জল", "নেই", "কলা"}) history.Record({1, word});
  Window w;
  w.Show();
  w.OpenPage(page == QStringLiteral("history") ? "historyPage" : "favouritesPage");
  // The name has no extension; the one expected below comes from the file type chosen.
  const QString target = dir.Path(QStringLiteral("out"));
  // Declared outside the handler, which sets it while the click is still running, so that it can
  // be checked afterwards.
  std::shared_ptr<Answered> done;
  auto dialog = WhenModal([&](QWidget* m) {
    auto* d = qobject_cast<QFileDialog*>(m);
    QVERIFY(d);
    d->selectNameFilter(d->nameFilters()[filter]);
    // Selecting the filter from code does not send filterSelected, which Qt emits for a user's
    // choice, so it is sent by hand.
    emit d->filterSelected(d->nameFilters()[filter]);
    d->selectFile(target);
    // The handler for the closing message has to be in place before the dialog is accepted, since
    // that message may open before accept returns.
    done = WhenModal(PressOk());
    // accept is protected in QFileDialog but public in QDialog. The cast makes the call possible,
    // and as accept is virtual, QFileDialog's own version still runs.
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(w.Get(page == QStringLiteral("history") ? "exportHistoryButton" : "exportFavouritesButton"),
                    Qt::LeftButton);
  QVERIFY(dialog->seen);
  // `done` is null until the dialog's handler has run, so it is tested before its `seen` is read.
  QTRY_VERIFY(done && done->seen);
  const QString file = target + (filter == 0 ? QStringLiteral(".tsv") : QStringLiteral(".txt"));
  QCOMPARE(done->text, message.arg(file));
  QFile out(file);
  // Opened without the Text flag, so the line ends are compared byte for byte.
  QVERIFY(out.open(QIODevice::ReadOnly));
  QCOMPARE(out.readAll(), written);
}

// Puts a symbolic link where the history file belongs. The lookup must still work, the file the
// link points to must stay as it was, and the reason must be told on the History page instead of
// in a message box.
void KeptWordsTest::aLinkAtTheHistorysNameIsNeverWrittenAndIsToldOnItsPage() {
  WorkingFolder dir(kData);
  dir.Write("elsewhere.txt", "keep\n");
  const std::filesystem::path history = InFolder(dir, quillmere::kept::kHistoryFileName);
  // The link is made before the window starts; the first argument is the file it points to, the
  // second is the link itself.
  std::filesystem::create_symlink(InFolder(dir, "elsewhere.txt"), history);
  Window w;
  w.Show();
  w.LookUp(U("জ"));  // no failure box: the lookup is shown
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));
  w.OpenPage("historyPage");
  QCOMPARE(w.history->model()->rowCount(), 0);
  // The message names the path of the link, not of the file it points to.
  QCOMPARE(
      w.Get<QLabel>("historyNote")->text(),
      QStringLiteral("Unable to open file \"%1\": it is a link, a folder or another user's file, and was left as it is")
          .arg(QString::fromStdString(history.string())));
  QCOMPARE(dir.Read("elsewhere.txt"), QByteArray("keep\n"));
}

QTEST_MAIN(KeptWordsTest)
#include "KeptWordsTest.moc"
