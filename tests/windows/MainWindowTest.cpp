// The main window driven through real key and mouse events.
#include <sys/file.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include "core/Commit.h"
#include "core/DescriptionSearch.h"
#include "core/WordList.h"
#include "tests/support/MainWindowControls.h"
#include "tests/support/WindowTest.h"
#include "windows/MainWindow.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/MessageBoxes.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/SelectOnFocusEdit.h"
#include "windows/platform/ToolTips.h"
#include "windows/platform/Utf8Text.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;

using namespace quillmere::testing;

namespace {

// Lines 0-7; line 6 has no headword.
const char kData[] =
    "apple [ apel ]  a fruit\r\n"
    "কলম [ kolom ]  pen\r\n"
    "কলা [ kola ]  banana\r\n"
    "কলা [ kola ]  art\r\n"
    "খাতা [ khata ]  notebook\r\n"
    "জল [ jol ]  water\r\n"
    "water\r\n"
    "পানি [ pani ]  Water, drinking\r\n";

using Window = quillmere::testing::MainWindowControls;

// Each test builds its own working folder, then a window on it, and compares list, search box,
// description and status panels with values worked out from the folder's data. Input goes in as
// key and mouse events or through menu actions. A modal box blocks the call that opens it, so its
// answer is set up with WhenModal beforehand and what it recorded is read afterwards. One test
// starts this program again as a child, because the answer it checks ends the process.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs a slot ending in _data first and then calls the slot without that ending once for
  // each row, so the two names must stay paired.
  void startsFromTheDataFile_data();
  void startsFromTheDataFile();
  void failureToOpenIsReportedAndTheWindowStartsEmpty();
  void warnsAtStartOfWhatItFoundInOrBesideTheFile();
  void showsTheFirstEntryAtStart();
  void typingSelectsTheFirstHeadwordThatBeginsWithTheText_data();
  void typingSelectsTheFirstHeadwordThatBeginsWithTheText();
  void inputMethodCommitSelectsLikeAKeyRelease();
  void spaceCompletesAndEnterShowsTheEntry();
  void upAndDownStepOncePerRelease();
  void doubleClickShowsTheEntryAndEnterInTheListNeedsTheSearchText();
  void descriptionSearch_data();
  void descriptionSearch();
  void noteShowsTheHelpMessage();
  void fontDialogChangesOnlyItsTarget_data();
  void fontDialogChangesOnlyItsTarget();
  void colourDialogColoursTheFourEditAreas();
  void anchorsKeepDistancesOnResize();
  void aWindowNarrowerThanItsMinimumSettles_data();
  void aWindowNarrowerThanItsMinimumSettles();
  void accessibleNames_data();
  void accessibleNames();
  void hostileFileStartsAndEveryHeadwordCanBeShown();
  void byteOrderMarkIsPartOfTheFirstHeadword();
  void aHeadwordBeyondTheFirstLaidOutItemsIsScrolledTo();
  void failureBoxText();
  void failureBoxCancelEndsTheProgramAtOnce();
};

void MainWindowTest::startsFromTheDataFile_data() {
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<bool>("folder");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("words");
  QTest::newRow("loaded") << QByteArray(kData) << false << QString() << 8;
  // A line break alone still makes one entry, with an empty headword, so this counts as a good
  // start.
  QTest::newRow("only an empty line") << QByteArray("\r\n") << false << QString() << 1;
  // A default QByteArray is null, which tells the test to write no file.
  QTest::newRow("missing") << QByteArray() << false << QStringLiteral("Can't load data file.") << 0;
  QTest::newRow("folder") << QByteArray() << true << QStringLiteral("Can't load data file.") << 0;
  // QByteArray("") is empty but not null, so here a file is written, with no bytes in it.
  QTest::newRow("zero bytes") << QByteArray("") << false << QStringLiteral("Data file seems empty!") << 0;
}

void MainWindowTest::startsFromTheDataFile() {
  QFETCH(QByteArray, data);
  QFETCH(bool, folder);
  QFETCH(QString, message);
  QFETCH(int, words);
  WorkingFolder dir;
  if (folder)
    QVERIFY(QDir(dir.Path({})).mkdir(QStringLiteral("0-Data.txt")));
  else if (!data.isNull())
    dir.Write("0-Data.txt", std::string_view(data.constData(), data.size()));

  // Has to come before the window, because the message box opens while the window is being built.
  auto box = WhenModal(PressOk());
  Window w;
  // A good start must open no box at all, so seen has to be false when the row gives no message.
  QCOMPARE(box->seen, !message.isEmpty());
  if (box->seen) {
    QCOMPARE(box->text, message);
    QCOMPARE(box->icon, QMessageBox::NoIcon);
    QCOMPARE(box->buttons, 1);
    QCOMPARE(box->title, QStringLiteral("Quillmere"));
    QVERIFY(!w.form.isVisible());  // the message comes before the window
  }
  w.Show();
  QCOMPARE(w.list->model()->rowCount(), words);
  // Goes beside the row count of the list, so the window's own count and the list it shows must
  // agree.
  QCOMPARE(w.form.wordCount(), static_cast<std::uint32_t>(words));
  QCOMPARE(w.Panel(2), words ? QStringLiteral("Total words: %1").arg(words) : QString());
  QCOMPARE(w.Panel(0), QString());
  // Hints are on after a good start only, for every control below the window.
  for (QWidget* c : {static_cast<QWidget*>(w.search), static_cast<QWidget*>(w.find),
                     static_cast<QWidget*>(w.queryButton), static_cast<QWidget*>(w.colour)})
    QCOMPARE(ToolTips::Shown(c), words > 0);
  // The help event is sent by hand, so the test need not wait for the mouse to rest on the button.
  QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), w.colour->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(w.colour, &help);
  if (words > 0) {
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Change Background Colour."));
  } else {
    // Taken before the control saw it, and nothing left to show it later.
    QVERIFY(!help.isAccepted());
    // Lets posted events run first, so that a tool tip shown late would be caught by the next
    // check.
    QCoreApplication::processEvents();
    QVERIFY(!QToolTip::isVisible());
  }
  // The tool tip belongs to the whole application and would otherwise still be visible in the next
  // row.
  QToolTip::hideText();
  QCOMPARE(QApplication::focusWidget(), w.search);
}

// What a load finds beside the file (an old recovery copy it does not use) or
// brings back into it (lines a program wrote into a version a save replaced)
// is told in a box with a warning, and the words brought back are listed.
void MainWindowTest::warnsAtStartOfWhatItFoundInOrBesideTheFile() {
  WorkingFolder dir(kData);
  // An old recovery copy that the load should leave unused but mention.
  dir.Write(".0-Data.txt.old", "old copy\r\n");
  const std::vector<std::string> added{"নতুন [ notun ]  new"};
  // The commit replaces the data file and keeps the replaced one in the versions folder, where the
  // next lines look for it.
  quillmere::CommitToDataFile("0-Data.txt", quillmere::EntryList(), added);
  const QDir store(dir.Path(QStringLiteral(".0-Data.txt.versions")));
  // Picks the kept versions by the form of their names: ten digits, a dot, eight digits, T, six
  // digits and Z. Other files in the folder do not count.
  const QStringList kept = store.entryList(QDir::Files).filter(QRegularExpression(QStringLiteral("^[0-9]{10}[.][0-9]{8}T[0-9]{6}Z$")));
  QCOMPARE(kept.size(), 1);
  {
    // The block closes the file and so flushes it. The line must be on the disk before the window
    // loads, or there would be nothing to bring back.
    QFile late(store.filePath(kept.at(0)));  // a program still writing the file the commit replaced
    QVERIFY(late.open(QIODevice::Append));
    late.write("দেরি [ deri ]  written late\r\n");
  }
  auto box = WhenModal(PressOk());
  Window w;
  w.Show();
  QVERIFY(box->seen);
  QCOMPARE(box->objectName, QStringLiteral("NotesBox"));
  QCOMPARE(box->icon, QMessageBox::Warning);
  QVERIFY2(box->text.contains(QStringLiteral("a recovery copy \".0-Data.txt.old\"")), qPrintable(box->text));
  QVERIFY2(box->text.contains(QStringLiteral("1 line that another program wrote into it as it was replaced came back")),
           qPrintable(box->text));
  // Eight lines from kData, one from the commit and one brought back make 10.
  QCOMPARE(w.list->model()->rowCount(), 10);
  // The line must be back in the data file itself, not just in the list.
  QVERIFY(dir.Read().contains("দেরি [ deri ]  written late\r\n"));
}

void MainWindowTest::failureToOpenIsReportedAndTheWindowStartsEmpty() {
  WorkingFolder dir(kData);
  // flock locks belong to an open file description, so this one also shuts out another open of the
  // same file within this process.
  const int other = ::open(dir.Path(QStringLiteral("0-Data.txt")).toUtf8().constData(), O_RDONLY);
  QVERIFY(::flock(other, LOCK_EX) == 0);  // another program writing the file
  auto box = WhenModal([](QWidget* m) { PressButton(m, QMessageBox::Ok); });
  // The window must be built while the lock is held. Closing the descriptor afterwards releases
  // it.
  Window w;
  ::close(other);
  QVERIFY(box->seen);
  QCOMPARE(box->icon, QMessageBox::Critical);
  // The box offers OK and Cancel. The handler presses OK, because Cancel would end the test
  // program.
  QCOMPARE(box->buttons, 2);
  QCOMPARE(box->text, FailureText(QStringLiteral("Unable to open file \"0-Data.txt\"")));
  w.Show();
  // After OK the window goes on without data: no rows, no word count and no hints.
  QCOMPARE(w.list->model()->rowCount(), 0);
  QCOMPARE(w.Panel(2), QString());
  QVERIFY(!ToolTips::Shown(w.find));
}

void MainWindowTest::showsTheFirstEntryAtStart() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  QCOMPARE(w.search->text(), QStringLiteral("apple"));
  QCOMPARE(w.Selected(), 0);
  QCOMPARE(w.description->text(), QStringLiteral("apple [ apel ]  a fruit"));
  QCOMPARE(QApplication::focusWidget(), w.search);
  QCOMPARE(w.search->selectedText(), QStringLiteral("apple"));  // the focus selects the text
}

void MainWindowTest::typingSelectsTheFirstHeadwordThatBeginsWithTheText_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("selected");
  QTest::newRow("first letter") << U("ক") << 1;
  QTest::newRow("longer text moves on") << U("কলা") << 2;
  // Nothing begins with the whole text. The selection stands at 2 because the shorter "কলা"
  // matched there on the way.
  QTest::newRow("no match keeps the last match") << U("কলাকলা") << 2;
  QTest::newRow("not anchored inside a word") << U("ল") << 0;
  // No headword begins with a capital A, and 0 is again the starting selection, not a match.
  QTest::newRow("case matters") << U("Apple") << 0;
  // Here 0 is a real match, with "apple".
  QTest::newRow("latin") << U("ap") << 0;
  QTest::newRow("further down") << U("প") << 7;
}

void MainWindowTest::typingSelectsTheFirstHeadwordThatBeginsWithTheText() {
  QFETCH(QString, typed);
  QFETCH(int, selected);
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  w.Type(typed);  // the whole first headword was selected, so typing replaces it
  QCOMPARE(w.search->text(), typed);
  QCOMPARE(w.Selected(), selected);
  // Deleting characters moves the selection back the same way.
  w.Key(w.search, Qt::Key_Backspace);
  QCOMPARE(w.search->text(), typed.chopped(1));
  if (typed == U("কলা")) QCOMPARE(w.Selected(), 1);
}

void MainWindowTest::inputMethodCommitSelectsLikeAKeyRelease() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  w.search->clear();
  // An input method delivers text without key events, so a selection that followed key releases
  // alone would miss it.
  QInputMethodEvent commit;
  commit.setCommitString(U("খা"));
  QApplication::sendEvent(w.search, &commit);
  QCOMPARE(w.search->text(), U("খা"));
  QCOMPARE(w.Selected(), 4);
}

void MainWindowTest::spaceCompletesAndEnterShowsTheEntry() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  // A made-up old result, there to show that Enter clears this panel even when it shows no entry.
  w.status->setPanelText(1, QStringLiteral("Total Match Found: 9"));
  w.Type(U("কল"));
  QCOMPARE(w.Selected(), 1);
  w.Key(w.search, Qt::Key_Return);  // only the beginning of "কলম": nothing shown
  QCOMPARE(w.description->text(), QStringLiteral("apple [ apel ]  a fruit"));
  QCOMPARE(w.Panel(1), QString());
  QCOMPARE(w.search->selectedText(), U("কল"));  // Enter's release selects the text

  // Enter's release has selected the text, so this typing replaces "কল" instead of adding to it.
  w.Type(U("খ"));
  w.Key(w.search, Qt::Key_Space);
  QCOMPARE(w.search->text(), U("খাতা"));  // completed, no space typed
  QCOMPARE(w.search->cursorPosition(), w.search->text().size());
  w.Key(w.search, Qt::Key_Return);
  QCOMPARE(w.description->text(), U("খাতা [ khata ]  notebook"));

  // Space on the second of two equal headwords completes it, and the key's
  // release moves the selection to the first.
  w.list->setCurrentIndex(w.list->model()->index(3, 0));
  // The box is emptied in code, without a key release, so the second of the two stays selected
  // until Space is pressed.
  w.search->clear();
  w.Key(w.search, Qt::Key_Space);
  QCOMPARE(w.search->text(), U("কলা"));
  QCOMPARE(w.Selected(), 2);
}

void MainWindowTest::upAndDownStepOncePerRelease() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  w.Key(w.search, Qt::Key_Up);  // on the first item: no step, prefix match instead
  QCOMPARE(w.Selected(), 0);
  w.Key(w.search, Qt::Key_Down);
  QCOMPARE(w.Selected(), 1);
  QCOMPARE(w.search->text(), U("কলম"));
  QCOMPARE(w.search->cursorPosition(), w.search->text().size());
  // Held down: auto-repeated presses and releases, then the real release.
  for (int i = 0; i < 5; ++i) {
    // The last argument marks the event as auto-repeated. Five such pairs must not move the
    // selection, so the single plain release after the loop takes it from 1 to 2.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w.search, &press);
    QApplication::sendEvent(w.search, &release);
  }
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(w.search, &release);
  QCOMPARE(w.Selected(), 2);
  w.Key(w.search, Qt::Key_Up);
  QCOMPARE(w.Selected(), 1);
  // Down into the line without headword empties the box.
  w.list->setCurrentIndex(w.list->model()->index(5, 0));
  w.Key(w.search, Qt::Key_Down);
  QCOMPARE(w.Selected(), 6);
  QCOMPARE(w.search->text(), QString());
  // The step goes by the selected line, not by the text, so the empty box does not stop it from
  // going from 6 to 7.
  w.Key(w.search, Qt::Key_Down);
  w.Key(w.search, Qt::Key_Down);  // the last item: no step
  QCOMPARE(w.Selected(), 7);
}

void MainWindowTest::doubleClickShowsTheEntryAndEnterInTheListNeedsTheSearchText() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  const QRect item = w.list->visualRect(w.list->model()->index(5, 0));
  // A real double click begins with a single one, so both are sent. They go to the viewport, which
  // is the widget that receives a list's mouse events.
  QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, item.center());
  QCOMPARE(w.search->text(), U("জল"));
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));
  QCOMPARE(QApplication::focusWidget(), w.list);

  // Moving in the list leaves the search box as it is, so Enter shows nothing.
  w.status->setPanelText(1, QStringLiteral("Total Match Found: 2"));
  w.Key(w.list, Qt::Key_Down);
  QCOMPARE(w.Selected(), 6);
  w.Key(w.list, Qt::Key_Return);
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));
  QCOMPARE(w.Panel(1), QString());
  // Back on the item the search box names, Enter shows it.
  w.Key(w.list, Qt::Key_Up);
  // Emptied first, because the expected text is already there and the check would pass without
  // Enter doing anything.
  w.description->clear();
  w.Key(w.list, Qt::Key_Return);
  QCOMPARE(w.description->text(), U("জল [ jol ]  water"));
}

void MainWindowTest::descriptionSearch_data() {
  QTest::addColumn<QString>("query");
  QTest::addColumn<bool>("byButton");
  QTest::addColumn<int>("count");
  QTest::newRow("letters fold case, Enter") << QStringLiteral("WATER") << false << 3;
  QTest::newRow("letters fold case, button") << QStringLiteral("water") << true << 3;
  QTest::newRow("punctuation makes it exact") << QStringLiteral("Water,") << false << 1;
  QTest::newRow("bengali fragment") << U("কলা") << true << 2;
  QTest::newRow("no match") << QStringLiteral("zebra") << false << 0;
}

void MainWindowTest::descriptionSearch() {
  QFETCH(QString, query);
  QFETCH(bool, byButton);
  QFETCH(int, count);
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  // Remembered because a description search must leave the word search, its text and its
  // selection, alone.
  const QString wordBefore = w.search->text();
  QTest::mouseClick(w.query, Qt::LeftButton);
  // The two encodings are equal for plain ASCII alone: a Bengali letter turns into a question mark
  // in Latin-1, and an accented Latin letter takes one byte there but two in UTF-8.
  if (query.toLatin1() == query.toUtf8())
    QTest::keyClicks(w.query, query);
  else
    w.query->setText(query);  // QTest types Latin-1 only
  if (byButton)
    QTest::mouseClick(w.queryButton, Qt::LeftButton);
  else
    QTest::keyClick(w.query, Qt::Key_Return);

  const QByteArray q = query.toUtf8();
  const quillmere::EntryList lines = quillmere::EntryList::FromText(kData);
  // The expected text comes from the core search over the same data, so this checks what the
  // window does with a result. The fixed count of the row checks the search itself.
  const auto expected = quillmere::SearchDescriptions(std::string_view(q.constData(), q.size()), lines);
  QCOMPARE(w.description->text(), QString::fromStdString(expected.text));
  QCOMPARE(w.Panel(1), QStringLiteral("Total Match Found: %1").arg(count));
  QCOMPARE(w.Panel(0), QString());
  QCOMPARE(w.Panel(2), QStringLiteral("Total words: 8"));
  QCOMPARE(w.search->text(), wordBefore);
  QCOMPARE(w.Selected(), 0);

  // An empty query changes nothing.
  w.query->clear();
  QTest::keyClick(w.query, Qt::Key_Return);
  QCOMPARE(w.description->text(), QString::fromStdString(expected.text));
  QCOMPARE(w.Panel(1), QStringLiteral("Total Match Found: %1").arg(count));
}

void MainWindowTest::noteShowsTheHelpMessage() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  // The click below does not return until the box is closed, so the handler has to be waiting
  // already.
  auto box = WhenModal(PressOk());
  QTest::mouseClick(w.form.findChild<QLabel*>(QStringLiteral("noteLabel")), Qt::LeftButton);
  QVERIFY(box->seen);
  QCOMPARE(box->text, QStringLiteral("Enter a Bengali or English word here to search in \"description\" data.\r\n"
                                     "This does not work exactly as a dictionary.\r\n"
                                     "But sometimes you may find this useful."));
  QCOMPARE(box->icon, QMessageBox::NoIcon);
}

void MainWindowTest::fontDialogChangesOnlyItsTarget_data() {
  // Each row pairs a menu action with the one widget whose font it may change.
  QTest::addColumn<QString>("item");
  QTest::addColumn<QString>("target");
  QTest::newRow("Bengali Search") << QStringLiteral("searchBoxFontAction") << QStringLiteral("searchBox");
  QTest::newRow("Listbox") << QStringLiteral("wordListFontAction") << QStringLiteral("wordList");
  QTest::newRow("Description") << QStringLiteral("descriptionFontAction") << QStringLiteral("descriptionBox");
  QTest::newRow("English Search") << QStringLiteral("descriptionSearchBoxFontAction")
                                  << QStringLiteral("descriptionSearchBox");
}

void MainWindowTest::fontDialogChangesOnlyItsTarget() {
  QFETCH(QString, item);
  QFETCH(QString, target);
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  QAction* action = w.form.findChild<QAction*>(item);
  QWidget* changed = w.form.findChild<QWidget*>(target);
  // The label in the search box has to keep its font in every row, including the one that changes
  // the box itself.
  const QFont labelFont = w.search->editLabel()->font();
  // The two lists run in parallel: fonts[i] is the font that others[i] had before the dialog.
  QList<QWidget*> others;
  QList<QFont> fonts;
  for (QWidget* c : {static_cast<QWidget*>(w.search), static_cast<QWidget*>(w.list),
                     static_cast<QWidget*>(w.description), static_cast<QWidget*>(w.query)})
    if (c != changed) others << c, fonts << c->font();

  QFont chosen;
  auto confirmed = WhenModal([&](QWidget* m) {
    // The font dialog is looked for inside the modal widget, whereas the colour dialog further
    // down is the modal widget itself.
    auto* d = m->findChild<QFontDialog*>();
    QVERIFY(d);
    QFont f = d->currentFont();
    f.setPointSize(23);
    f.setItalic(true);
    d->setCurrentFont(f);
    // Read back from the dialog, since it may settle on another font than the one it was given.
    chosen = d->currentFont();
    d->accept();
  });
  action->trigger();
  QVERIFY(confirmed->seen);
  QCOMPARE(changed->font().pointSize(), 23);
  QCOMPARE(changed->font().family(), chosen.family());
  QVERIFY(changed->font().italic());
  // A font set on a common parent would reach these widgets too and show up here.
  for (int i = 0; i < others.size(); ++i) QCOMPARE(others[i]->font(), fonts[i]);
  QCOMPARE(w.search->editLabel()->font(), labelFont);

  // The next dialog starts from the font just confirmed; cancelling it changes nothing.
  auto cancelled = WhenModal([](QWidget* m) {
    auto* d = m->findChild<QFontDialog*>();
    QVERIFY(d);
    // Italic can only come from the font confirmed above. This dialog is opened for the
    // description in every row, so the font carries over from one target to another.
    QVERIFY(d->currentFont().italic());
    d->reject();
  });
  // Taken after the first dialog, because in one row the description is the target that has just
  // changed.
  const QFont before = w.description->font();
  w.Action("descriptionFontAction")->trigger();
  QVERIFY(cancelled->seen);
  QCOMPARE(w.description->font(), before);
}

void MainWindowTest::colourDialogColoursTheFourEditAreas() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  // The panel and the about text have colours of their own, and the chosen colour must not reach
  // them.
  auto* panel = w.form.findChild<QWidget*>(QStringLiteral("descriptionSearchPanel"));
  auto* about = w.form.findChild<QPlainTextEdit*>(QStringLiteral("aboutText"));
  const QColor panelColour = panel->palette().color(QPalette::Window);
  const QColor aboutColour = about->palette().color(QPalette::Base);
  QCOMPARE(panelColour, QColor(243, 243, 243));
  QCOMPARE(aboutColour, QColor(194, 237, 223));

  auto first = WhenModal([](QWidget* m) {
    auto* d = qobject_cast<QColorDialog*>(m);
    QVERIFY(d);
    QCOMPARE(d->currentColor(), QColor(Qt::black));
    // Slot 9 is J when A is slot 0. The value is written blue, green, red, so FF at its end gives
    // pure red.
    QCOMPARE(QColorDialog::customColor(9), QColor(255, 0, 0));  // "ColorJ=0000FF"
    // Custom colours are shared by the whole application, so this edit would last unless the
    // window sets them again before the next dialog. The second handler checks that it does.
    QColorDialog::setCustomColor(9, Qt::gray);                  // edited in the dialog, forgotten
    d->setCurrentColor(QColor(10, 20, 30));
    d->accept();
  });
  QTest::mouseClick(w.colour, Qt::LeftButton);
  QVERIFY(first->seen);
  for (QWidget* c : {static_cast<QWidget*>(w.search), static_cast<QWidget*>(w.list),
                     static_cast<QWidget*>(w.description), static_cast<QWidget*>(w.query)})
    QCOMPARE(c->palette().color(QPalette::Base), QColor(10, 20, 30));
  QCOMPARE(panel->palette().color(QPalette::Window), panelColour);
  QCOMPARE(about->palette().color(QPalette::Base), aboutColour);
  // The label lies with the search box but is not an edit area, so it keeps its own background.
  QVERIFY(w.search->editLabel()->palette().color(QPalette::Base) != QColor(10, 20, 30));

  auto second = WhenModal([](QWidget* m) {
    auto* d = qobject_cast<QColorDialog*>(m);
    QVERIFY(d);
    // The second dialog has to open on the colour confirmed in the first.
    QCOMPARE(d->currentColor(), QColor(10, 20, 30));
    QCOMPARE(QColorDialog::customColor(9), QColor(255, 0, 0));
    // Choosing red and then cancelling shows that the colour is applied on acceptance alone.
    d->setCurrentColor(Qt::red);
    d->reject();
  });
  QTest::mouseClick(w.colour, Qt::LeftButton);
  QVERIFY(second->seen);
  QCOMPARE(w.list->palette().color(QPalette::Base), QColor(10, 20, 30));
}

void MainWindowTest::anchorsKeepDistancesOnResize() {
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  auto* panel = w.form.findChild<QWidget*>(QStringLiteral("descriptionSearchPanel"));
  auto* label = w.form.findChild<QWidget*>(QStringLiteral("descriptionLabel"));
  // Gives the left, top, right and bottom distances in that order. The last two are one more than
  // the free pixels, since right() and bottom() are the last pixels inside. The surplus is the
  // same before and after the resize, so comparing them is exact.
  auto gaps = [&](QWidget* c) {
    const QRect g = c->geometry();
    const QSize p = c->parentWidget()->size();
    return QList<int>{g.left(), g.top(), p.width() - g.right(), p.height() - g.bottom()};
  };
  const QList<int> list = gaps(w.list), view = gaps(w.description), pan = gaps(panel), lab = gaps(label),
                   query = gaps(w.query), colour = gaps(w.colour);
  // The expected sizes are built from these, so they must be taken before the resize.
  const QSize listSize = w.list->size(), descriptionSize = w.description->size();
  w.form.resize(w.form.size() + QSize(200, 100));
  // Waits until the layout has followed the resize. The checks after it can then be made at once.
  QTRY_COMPARE(gaps(panel)[3], pan[3]);  // stays at the bottom, full width
  QCOMPARE(gaps(panel)[0], pan[0]);
  QCOMPARE(gaps(panel)[2], pan[2]);
  QCOMPARE(gaps(w.description), view);
  // Anchored on all four sides, the box takes up the whole growth of 200 by 100.
  QCOMPARE(w.description->size(), descriptionSize + QSize(200, 100));
  QCOMPARE(w.list->width(), listSize.width());  // grows in height only
  QCOMPARE(w.list->height(), listSize.height() + 100);
  QCOMPARE(gaps(w.list)[0], list[0]);
  QCOMPARE(gaps(label)[2], lab[2]);  // keeps its distance to the right edge
  QCOMPARE(gaps(w.query)[2], query[2]);
  QCOMPARE(gaps(w.colour)[0], colour[0]);
  QCOMPARE(panel->height(), 50);
}

void MainWindowTest::aWindowNarrowerThanItsMinimumSettles_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<bool>("searchResult");
  // Tiling window managers give a window less than its minimum size.
  for (const int width : {363, 370, 376}) QTest::addRow("%d x 487, an entry", width) << width << 487 << false;
  QTest::newRow("370 x 487, a small result") << 370 << 487 << true;
  QTest::newRow("300 x 200, an entry") << 300 << 200 << false;
}

// The description box once showed and hid its scroll bar for good at these
// sizes, the bar's own width deciding whether it was needed.
void MainWindowTest::aWindowNarrowerThanItsMinimumSettles() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(bool, searchResult);
  // The sample data from the source tree is used here in place of kData.
  QFile sample(QStringLiteral(QUILLMERE_SOURCE_DIR "/data/0-Data.txt"));
  QVERIFY(sample.open(QIODevice::ReadOnly));
  WorkingFolder dir(sample.readAll().toStdString());
  Window w;
  w.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.form));
  if (searchResult) {
    w.query->setText(QStringLiteral("water"));
    QTest::keyClick(w.query, Qt::Key_Return);
  }
  // Counts the widgets of the box shown or hidden, and the window's paints.
  struct Counter : QObject {
    QWidget* window;
    QWidget* box;
    int changes = 0, paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      // A filter on the application also sees the events of objects that are not widgets, for
      // which the cast below would be wrong.
      if (!o->isWidgetType()) return false;
      const auto* widget = static_cast<QWidget*>(o);
      // The comparison adds 1 for a paint event and 0 for anything else, and the next line counts
      // in the same way.
      if (widget == window || window->isAncestorOf(widget)) paints += e->type() == QEvent::Paint;
      if (widget == box || box->isAncestorOf(widget)) changes += e->type() == QEvent::Show || e->type() == QEvent::Hide;
      // False lets every event go on to its receiver, so counting does not change what is counted.
      return false;
    }
  } counter;
  // Both pointers must be set before the filter is installed, because it uses them for the first
  // widget event it sees.
  counter.window = &w.form;
  counter.box = w.description;
  qApp->installEventFilter(&counter);
  // As a tiling window manager does: below the window's minimum size.
  w.form.windowHandle()->resize(width, height);
  QTRY_COMPARE(w.form.width(), width);
  QTRY_VERIFY(counter.paints > 0);  // painted at that size
  // Settled: the box's widgets stop being shown and hidden. A round is one
  // pass of the event loop through what was posted before it (the layouts a
  // scroll bar shown or hidden asks for among them); a box that changes for
  // good is never quiet for kQuiet rounds in a row.
  constexpr int kQuiet = 10;
  int quiet = 0;
  // At most 1000 rounds. A box that does not come to rest leaves the loop with quiet below kQuiet,
  // and the comparison after it fails.
  for (int round = 0; round < 100 * kQuiet && quiet < kQuiet; ++round) {
    const int before = counter.changes;
    bool through = false;
    // The zero timer marks the end of a round. It writes to a local by reference, so the round
    // must wait for it before that local goes out of scope.
    QTimer::singleShot(0, [&through] { through = true; });
    QTRY_VERIFY(through);
    // One change sets the count back to 0, so the ten quiet rounds must follow each other without
    // a break.
    quiet = counter.changes == before ? quiet + 1 : 0;
  }
  qApp->removeEventFilter(&counter);
  QCOMPARE(quiet, kQuiet);
  QVERIFY(w.description->isVisible());
}

// Rows pair an object name with the name that a screen reader is given for it.
void MainWindowTest::accessibleNames_data() {
  QTest::addColumn<QString>("object");
  QTest::addColumn<QString>("name");
  QTest::newRow("search box") << QStringLiteral("searchBox") << QStringLiteral("Search Bengali Word");
  QTest::newRow("word list") << QStringLiteral("wordList") << QStringLiteral("Word list");
  QTest::newRow("find word") << QStringLiteral("findWordButton") << QStringLiteral("Find word");
  QTest::newRow("speaker") << QStringLiteral("speakButton") << QStringLiteral("Hear the word");
  QTest::newRow("favourite") << QStringLiteral("favouriteButton") << QStringLiteral("Favourite");
  QTest::newRow("history") << QStringLiteral("historyList") << QStringLiteral("History");
  QTest::newRow("export history") << QStringLiteral("exportHistoryButton") << QStringLiteral("Export history");
  QTest::newRow("clear history") << QStringLiteral("clearHistoryButton") << QStringLiteral("Clear history");
  QTest::newRow("favourites") << QStringLiteral("favouritesList") << QStringLiteral("Favourites");
  QTest::newRow("export favourites") << QStringLiteral("exportFavouritesButton") << QStringLiteral("Export favourites");
  QTest::newRow("remove favourite") << QStringLiteral("removeFavouriteButton") << QStringLiteral("Remove favourite");
  QTest::newRow("description") << QStringLiteral("descriptionBox") << QStringLiteral("Description");
  QTest::newRow("search in description") << QStringLiteral("descriptionSearchBox")
                                         << QStringLiteral("Search in description");
  QTest::newRow("find in description") << QStringLiteral("descriptionSearchButton")
                                       << QStringLiteral("Find in description");
  QTest::newRow("colour") << QStringLiteral("backgroundColourButton") << QStringLiteral("Change background colour");
  QTest::newRow("about") << QStringLiteral("aboutText") << QStringLiteral("About");
  // The label has the same accessible name as the box it stands for, but it gets it from its own
  // text.
  QTest::newRow("label keeps its text") << QStringLiteral("descriptionLabel") << QStringLiteral("Description");
}

void MainWindowTest::accessibleNames() {
  QFETCH(QString, object);
  QFETCH(QString, name);
  WorkingFolder dir(kData);
  Window w;
  w.Show();
  QWidget* widget = w.form.findChild<QWidget*>(object);
  QVERIFY(widget);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  QVERIFY(iface);
  QCOMPARE(iface->text(QAccessible::Name), name);
  // The value is the content of the control and must stay apart from its name, so that both can be
  // read out.
  if (object == QStringLiteral("searchBox")) QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("apple"));
  if (object == QStringLiteral("descriptionBox"))
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("apple [ apel ]  a fruit"));
  // The status panels are read by their text.
  QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(w.status->panel(2));
  QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Total words: 8"));
}

void MainWindowTest::hostileFileStartsAndEveryHeadwordCanBeShown() {
  using namespace std::string_literals;
  // The s suffix keeps the NUL byte, where a plain C string would end. The mark stands in a
  // literal of its own because the b of "bom" would otherwise be read as part of the hex escape.
  const std::string data =
      "\xEF\xBB\xBF"
      "bom [ b ]  first\r\n"
      "bad\xFF\xFE [ x ]  invalid UTF-8\r"
      "\xE0\xA6 [ y ]  cut character\n"
      "nul\0byte [ z ]  NUL\r\n"
      "[[[[\r\n"
      "]]]] [ q ]  closing brackets\n\r"s;
  WorkingFolder dir(data);
  Window w;
  w.Show();
  // CR LF, CR and LF each end one line. The final LF CR counts as two ends, which adds an empty
  // seventh line after the six with text.
  QCOMPARE(w.list->model()->rowCount(), 7);
  const quillmere::EntryList lines = quillmere::EntryList::FromText(data);
  // Stepping down puts each headword's bytes into the box, and Enter shows its line.
  for (int i = 0; i < 7; ++i) {
    if (i > 0) w.Key(w.search, Qt::Key_Down);
    QCOMPARE(w.Selected(), i);
    // Emptied so that the text of the line before cannot pass for this one.
    w.description->clear();
    w.Key(w.search, Qt::Key_Return);
    // A line without a headword has nothing for Enter to show, so there the emptied description
    // must stay empty.
    const bool named = !quillmere::HeadwordOf(lines[static_cast<std::size_t>(i)]).empty();
    QCOMPARE(w.description->text(), named ? FromBytes(lines[static_cast<std::size_t>(i)]) : QString());
  }
}

void MainWindowTest::byteOrderMarkIsPartOfTheFirstHeadword() {
  // The mark is a literal of its own, since the a of "apple" is a hex digit and would be taken
  // into the escape before it.
  WorkingFolder dir(
      "\xEF\xBB\xBF"
      "apple [ apel ]  a fruit\r\n"
      "ant [ ant ]  an insect\r\n");
  Window w;
  w.Show();
  // U+FEFF is the character that the three bytes EF BB BF stand for in UTF-8.
  const QString bom(QChar(0xFEFF));
  QCOMPARE(w.list->model()->index(0, 0).data().toString(), bom + QStringLiteral("apple"));
  QCOMPARE(w.search->text(), bom + QStringLiteral("apple"));
  QCOMPARE(w.description->text(), bom + QStringLiteral("apple [ apel ]  a fruit"));
  // Typed without the mark, "a" begins only the second headword; with it, the first.
  w.search->clear();
  w.Type(QStringLiteral("apple"));
  QCOMPARE(w.Selected(), 1);
  w.search->clear();
  w.Type(bom + QStringLiteral("app"));
  QCOMPARE(w.Selected(), 0);
  w.Key(w.search, Qt::Key_Space);
  QCOMPARE(w.search->text(), bom + QStringLiteral("apple"));
  w.description->clear();
  w.Key(w.search, Qt::Key_Return);
  QCOMPARE(w.description->text(), bom + QStringLiteral("apple [ apel ]  a fruit"));
  // The description search shows the stored line with its mark.
  w.query->setText(QStringLiteral("fruit"));
  // The first hit is the third piece of the result between line breaks, hence the section from 2
  // to 2.
  QTest::keyClick(w.query, Qt::Key_Return);
  QCOMPARE(w.description->text().section(QStringLiteral("\r\n"), 2, 2),
           bom + QStringLiteral("apple [ apel ]  a fruit"));
}

void MainWindowTest::aHeadwordBeyondTheFirstLaidOutItemsIsScrolledTo() {
  // More items than the list lays out before its first paint.
  std::string data;
  // The numbers are padded to five digits, from w00000 to w59999, so no headword is the beginning
  // of another and the typed one matches a single line.
  for (int i = 0; i < 60000; ++i)
    data += QStringLiteral("w%1 [ x ]  y\r\n").arg(i, 5, 10, QLatin1Char('0')).toStdString();
  WorkingFolder dir(data);
  Window w;
  w.form.show();  // typed at once, before the list lays out the rest
  w.search->clear();
  w.Type(QStringLiteral("w59998"));
  QCOMPARE(w.Selected(), 59998);
  // visualRect is in viewport coordinates, so the viewport's own rect can be compared with it
  // directly.
  const QRect item = w.list->visualRect(w.list->model()->index(59998, 0));
  QVERIFY(w.list->viewport()->rect().contains(item));
  // The step to the last line must scroll as well, not just the jump made by typing.
  w.Key(w.search, Qt::Key_Down);
  QCOMPARE(w.Selected(), 59999);
  QVERIFY(w.list->viewport()->rect().contains(w.list->visualRect(w.list->model()->index(59999, 0))));
}

void MainWindowTest::failureBoxText() {
  // The message has no full stop of its own, so one is added before the line breaks.
  QCOMPARE(FailureText(QStringLiteral("Stream write error")),
           QStringLiteral("Stream write error.\r\rPress OK to ignore and risk data corruption.\r"
                          "Press Cancel to kill the program."));
  // The message is 17 characters long and the 18th is already the line break, so no second full
  // stop was added.
  QCOMPARE(FailureText(QStringLiteral("Ends with a stop.")).left(18), QStringLiteral("Ends with a stop.\r"));
}

void MainWindowTest::failureBoxCancelEndsTheProgramAtOnce() {
  // This program again, as a child that reports a failure and answers Cancel.
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cancel-failure")});
  QVERIFY(child.waitForFinished(30000));
  // NormalExit means that the child ended itself and did not crash. The exit code then shows that
  // it ended as a failure.
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), EXIT_FAILURE);
  // The child prints this right after the guarded call, so finding it would mean that Cancel let
  // the program continue.
  QVERIFY(!child.readAllStandardOutput().contains("went on"));
}

// The child of failureBoxCancelEndsTheProgramAtOnce.
int CancelFailure() {
  // Must be set up before the failure, because the box holds up the guarded call until it is
  // answered.
  auto box = WhenModal([](QWidget* m) { PressButton(m, QMessageBox::Cancel); });
  // Guarded turns the exception into the failure box, as happens to an error in one of the
  // program's own handlers.
  Guarded([] { throw std::runtime_error("Stream write error"); });
  std::puts("went on");
  return 0;
}

}  // namespace

// Written out in place of QTEST_MAIN because the same program also has to serve as the child
// process.
int main(int argc, char** argv) {
  // Needed in both roles, since the child shows a message box too.
  QApplication app(argc, argv);
  // Checked before Qt Test sees the arguments, because it would reject an option it does not know.
  if (argc > 1 && std::string_view(argv[1]) == "--cancel-failure") return CancelFailure();
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "MainWindowTest.moc"
