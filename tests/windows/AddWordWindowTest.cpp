// The Add New Word window, with the main window, driven through real events.
#include <sys/stat.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <qpa/qwindowsysteminterface.h>

#include "core/DataFile.h"
#include "core/NewWordBatch.h"
#include "tests/support/WindowTest.h"
#include "windows/AddWordWindow.h"
#include "windows/MainWindow.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/MessageBoxes.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/ToolTips.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;

using namespace quillmere::testing;

namespace {

// Not in dictionary order: a commit re-sorts it.
const char kData[] =
    "খাতা [ khata ]  notebook\r\n"
    "কলম [ kolom ]  pen\r\n"
    "apple [ apel ]  a fruit\r\n";

// The main window and, once opened, the Add New Word window, which the main
// window owns.
struct Windows {
  MainWindow main;
  // Initialized after `main`, which it searches: members are made in the order declared, so
  // swapping the two would search a window that does not exist yet.
  QListView* list = main.findChild<QListView*>(QStringLiteral("wordList"));

  Windows() {
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
  }

  // Goes through the menu action as a user does, then gives the window the main window holds.
  // While one is open, a further call gives that same window.
  AddWordWindow* Open() {
    main.findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
    return main.addWordWindow();
  }
  // Searches the Add New Word window by object name, afresh at each call, because closing frees
  // that window and the next Open makes another. The result is null when no window is open; the
  // helpers below use it unchecked, so they need an open window.
  template <typename T>
  T* In(const char* name) const {
    return main.addWordWindow() ? main.addWordWindow()->findChild<T*>(QString::fromUtf8(name)) : nullptr;
  }
  QString Status() const { return In<PanelStatusBar>("statusBar")->panelText(0); }
  // Sets the texts without moving the focus, since focus into an input empties the status.
  // incompleteEntryIsRefused relies on this: the count shown before its second Fill must still be
  // there after it.
  void Fill(const QString& word, const QString& pronunciation, const QString& description) {
    In<LabeledEdit>("headwordEdit")->setText(word);
    In<LabeledEdit>("pronunciationEdit")->setText(pronunciation);
    In<QPlainTextEdit>("descriptionEdit")->setPlainText(description);
  }
  // The click is handled before this returns. A modal dialog that the button opens therefore runs
  // inside this call, and its answer has to be arranged with WhenModal beforehand.
  void Click(const char* button) { QTest::mouseClick(In<QAbstractButton>(button), Qt::LeftButton); }
  // Reads the model rather than the view, so rows scrolled out of sight count too.
  QStringList Items() const {
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i) out << list->model()->index(i, 0).data().toString();
    return out;
  }
};

// Each test makes its WorkingFolder before its Windows: the data file must be in the current
// folder when the main window is made, and the windows have to go before the folder does. A slot
// ending in _data supplies the rows for the test of the same name.
class AddWordWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void menuTwiceGivesOneWindow();
  void cancelAndCloseBoxDiscard_data();
  void cancelAndCloseBoxDiscard();
  void incompleteEntryIsRefused_data();
  void incompleteEntryIsRefused();
  void addCountsAndKeepsTheInputs();
  void focusIntoAnInputEmptiesTheStatus();
  void okSortsRewritesAndRefreshesTheList();
  void okWithoutAdditionsStillSortsAndRewrites();
  void wordsAreThereAfterARestart();
  void readOnlyFileIsReportedAndTheWindowStaysOpen();
  void okOnAFileEmptiedElsewhereAsksFirst_data();
  void okOnAFileEmptiedElsewhereAsksFirst();
  void queuedInputDoesNotRunBeforeTheCommit();
  void closingTheMainWindowWritesNothing();
  void colourChangesOnlyTheInputs();
};

// Adds a word and triggers the menu again. The same pointer, the inputs still filled and a count
// that goes on from 1 to 2 together show that the open window is reused, neither replaced nor
// reset.
void AddWordWindowTest::menuTwiceGivesOneWindow() {
  WorkingFolder dir(kData);
  Windows w;
  AddWordWindow* first = w.Open();
  QVERIFY(first && first->isVisible());
  QCOMPARE(first->windowTitle(), QStringLiteral("Quillmere. Add New Word."));
  // The length is |dx| + |dy|, so an offset of (2, -1) gives 3 and passes, while (3, 2) gives 5
  // and fails.
  const QPoint offCentre = first->frameGeometry().center() - first->screen()->availableGeometry().center();
  QVERIFY2(offCentre.manhattanLength() <= 4, "centred on the screen");  // rounding of both centres
  w.Fill(U("জল"), QStringLiteral("jol"), QStringLiteral("water"));
  w.Click("addButton");
  QCOMPARE(w.Open(), first);
  QCOMPARE(w.In<LabeledEdit>("headwordEdit")->text(), U("জল"));
  QCOMPARE(w.Status(), QStringLiteral("1 word(s) added."));
  w.Click("addButton");
  QCOMPARE(w.Status(), QStringLiteral("2 word(s) added."));
}

void AddWordWindowTest::cancelAndCloseBoxDiscard_data() {
  QTest::addColumn<bool>("closeBox");
  QTest::newRow("Cancel") << false;
  QTest::newRow("close box") << true;
}

// Leaves the window by either way after an Add. The added word must reach neither the file nor the
// lines in memory, and must not be counted in the next window.
void AddWordWindowTest::cancelAndCloseBoxDiscard() {
  QFETCH(bool, closeBox);
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  w.Fill(U("জল"), QStringLiteral("jol"), QStringLiteral("water"));
  w.Click("addButton");
  // A QPointer turns null when its object is deleted, so the freeing can be observed below without
  // touching a dead window.
  QPointer<AddWordWindow> window = w.main.addWordWindow();
  if (closeBox)
    window->close();
  else
    w.Click("cancelButton");
  // The main window has to let go of the window at once; the deletion itself may wait for the
  // event loop, hence the retrying check after this one.
  QVERIFY(!w.main.addWordWindow());
  QTRY_VERIFY(!window);  // freed
  QCOMPARE(dir.Read(), QByteArray(kData));
  QCOMPARE(w.main.dictionary().lines().size(), 3u);

  // The next window is a fresh one on the unchanged lines.
  w.Open();
  QCOMPARE(w.In<LabeledEdit>("headwordEdit")->text(), QString());
  QCOMPARE(w.Status(), QString());
  w.Fill(U("জল"), QStringLiteral("jol"), QStringLiteral("water"));
  w.Click("addButton");
  QCOMPARE(w.Status(), QStringLiteral("1 word(s) added."));
}

void AddWordWindowTest::incompleteEntryIsRefused_data() {
  QTest::addColumn<QString>("word");
  QTest::addColumn<QString>("pronunciation");
  QTest::addColumn<QString>("description");
  QTest::addColumn<QString>("message");
  const QString fill = QStringLiteral("Please fill every fields.");
  QTest::newRow("no word") << QString() << QStringLiteral("jol") << QStringLiteral("water") << fill;
  QTest::newRow("no pronunciation") << U("জল") << QString() << QStringLiteral("water") << fill;
  QTest::newRow("no description") << U("জল") << QStringLiteral("jol") << QString() << fill;
  // In a line such as "জল [ jol ]  water" the bracket marks where the headword ends, so a headword
  // holding one could not be read back as written.
  QTest::newRow("bracket in the word") << U("জ[ল") << QStringLiteral("jol") << QStringLiteral("water")
                                       << QStringLiteral("The Bengali word cannot contain \"[\".");
}

// A complete entry is added first, so that a refusal can be seen to leave the count at 1 instead
// of merely leaving the status empty.
void AddWordWindowTest::incompleteEntryIsRefused() {
  QFETCH(QString, word);
  QFETCH(QString, pronunciation);
  QFETCH(QString, description);
  QFETCH(QString, message);
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  w.Fill(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
  w.Click("addButton");
  w.Fill(word, pronunciation, description);
  // Must come before the click: the box keeps that click from returning, and the timer started
  // here answers it from within the box's own event loop.
  auto box = WhenModal(PressOk());
  w.Click("addButton");
  QVERIFY(box->seen);
  QCOMPARE(box->text, message);
  QCOMPARE(box->icon, QMessageBox::NoIcon);
  QCOMPARE(w.Status(), QStringLiteral("1 word(s) added."));  // unchanged
  w.Click("okButton");
  // kData holds no "jol", so finding it after Ok would mean that a refused entry had been
  // committed along with the complete one.
  QVERIFY(!dir.Read().contains("jol"));
}

void AddWordWindowTest::addCountsAndKeepsTheInputs() {
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  w.Fill(U("জল"), QStringLiteral("jol"), QStringLiteral("water\nrain"));
  w.Click("addButton");
  QCOMPARE(w.Status(), QStringLiteral("1 word(s) added."));
  QCOMPARE(w.In<QPlainTextEdit>("descriptionEdit")->toPlainText(), QStringLiteral("water\nrain"));
  // The inputs are still filled, so this adds the same entry again. Equal entries are both kept:
  // the file below ends with that line twice.
  w.Click("addButton");
  QCOMPARE(w.Status(), QStringLiteral("2 word(s) added."));
  w.Click("okButton");
  // A description on two lines is stored as one line of the file.
  QCOMPARE(dir.Read(), QByteArray("apple [ apel ]  a fruit\r\n"
                                  "কলম [ kolom ]  pen\r\n"
                                  "খাতা [ khata ]  notebook\r\n"
                                  "জল [ jol ]  water rain\r\n"
                                  "জল [ jol ]  water rain\r\n"));
}

void AddWordWindowTest::focusIntoAnInputEmptiesTheStatus() {
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  // An input in an inactive window gets no focus from a click, and the status would then stay as
  // it was.
  QVERIFY(QTest::qWaitForWindowActive(w.main.addWordWindow()));
  w.Fill(U("জল"), QStringLiteral("jol"), QStringLiteral("water"));
  for (const char* input : {"headwordEdit", "pronunciationEdit", "descriptionEdit"}) {
    w.Click("addButton");  // a button takes the focus and keeps the status
    // Makes sure there is something to empty, so that the blank status after the click is the work
    // of that click.
    QVERIFY(!w.Status().isEmpty());
    QTest::mouseClick(w.In<QWidget>(input), Qt::LeftButton);
    QCOMPARE(w.Status(), QString());
  }
}

void AddWordWindowTest::okSortsRewritesAndRefreshesTheList() {
  WorkingFolder dir(kData);
  Windows w;
  // Both windows have a child named "statusBar"; this takes the main window's before the other
  // window exists.
  PanelStatusBar* panels = w.main.findChild<PanelStatusBar*>(QStringLiteral("statusBar"));
  w.Open();
  w.Fill(U("কখ"), QStringLiteral("kokh"), QStringLiteral("new"));
  w.Click("addButton");
  w.Fill(QStringLiteral("Apple"), QStringLiteral("apel"), QStringLiteral("a fruit"));
  w.Click("addButton");
  w.Click("okButton");
  QVERIFY(!w.main.addWordWindow());
  // Entries that differ only in case are both kept, the capital first. Latin headwords come before
  // Bengali ones, and কখ before কলম because খ precedes ল.
  const QByteArray expected =
      "Apple [ apel ]  a fruit\r\n"
      "apple [ apel ]  a fruit\r\n"
      "কখ [ kokh ]  new\r\n"
      "কলম [ kolom ]  pen\r\n"
      "খাতা [ khata ]  notebook\r\n";
  QCOMPARE(dir.Read(), expected);
  QCOMPARE(w.Items(), (QStringList{QStringLiteral("Apple"), QStringLiteral("apple"), U("কখ"), U("কলম"), U("খাতা")}));
  QVERIFY(w.list->selectionModel()->selectedIndexes().isEmpty());
  QCOMPARE(w.main.wordCount(), 5u);
  // wordCount has gone from 3 to 5 with the two additions, while this panel keeps the number it
  // got when the main window read the file.
  QCOMPARE(panels->panelText(2), QStringLiteral("Total words: 3"));  // the start-up count
}

// kData is out of order, so the changed bytes are the proof that Ok rewrote the file with nothing
// added.
void AddWordWindowTest::okWithoutAdditionsStillSortsAndRewrites() {
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  w.Click("okButton");
  QCOMPARE(dir.Read(), QByteArray("apple [ apel ]  a fruit\r\nকলম [ kolom ]  pen\r\nখাতা [ khata ]  notebook\r\n"));
  QVERIFY(!w.main.addWordWindow());
}

void AddWordWindowTest::wordsAreThereAfterARestart() {
  // The inner block destroys the first windows before the second ones are made, so the word can
  // reach those by way of the file alone.
  WorkingFolder dir(kData);
  {
    Windows w;
    w.Open();
    w.Fill(U("গরু"), QStringLiteral("goru"), QStringLiteral("cow"));
    w.Click("addButton");
    w.Click("okButton");
  }
  Windows again;  // starts anew on the written file
  QCOMPARE(again.Items().size(), 4);
  // The 3 lines of kData and the new one make 4, and গ sorts after both ক and খ, which puts the
  // new word in the last row, index 3.
  QCOMPARE(again.Items().at(3), U("গরু"));
  QCOMPARE(again.main.findChild<PanelStatusBar*>(QStringLiteral("statusBar"))->panelText(2),
           QStringLiteral("Total words: 4"));
}

// A failed commit must lose nothing: the file keeps its bytes, the list its 3 rows and the window
// its added word, so that a later Ok can still write it.
void AddWordWindowTest::readOnlyFileIsReportedAndTheWindowStaysOpen() {
  WorkingFolder dir(kData);
  const QByteArray path = dir.Path(QStringLiteral("0-Data.txt")).toUtf8();
  Windows w;
  // Done after the main window has read the file, and taking away write permission only, so that
  // it is the saving that fails.
  QVERIFY(::chmod(path.constData(), 0444) == 0);
  w.Open();
  w.Fill(U("গরু"), QStringLiteral("goru"), QStringLiteral("cow"));
  w.Click("addButton");
  auto box = WhenModal([](QWidget* m) { quillmere::testing::PressButton(m, QMessageBox::Ok); });
  w.Click("okButton");
  QVERIFY(box->seen);
  QCOMPARE(box->text, FailureText(QStringLiteral("Unable to create file \"0-Data.txt\"")));
  QCOMPARE(dir.Read(), QByteArray(kData));
  QVERIFY(w.main.addWordWindow() && w.main.addWordWindow()->isVisible());
  QCOMPARE(w.Status(), QStringLiteral("Sorting list. This may take some time."));
  QCOMPARE(w.Items().size(), 3);  // the list shows the dictionary as it still is

  // Once the file can be written, Ok again commits and closes.
  QVERIFY(::chmod(path.constData(), 0644) == 0);
  // The word is not entered again: it is still in the window from before the failure. The 4 rows
  // below also show that the failed try did not leave it in the dictionary a second time.
  w.Click("okButton");
  QVERIFY(!w.main.addWordWindow());
  QVERIFY(dir.Read().contains("গরু [ goru ]  cow\r\n"));
  QCOMPARE(w.Items().size(), 4);
}

void AddWordWindowTest::okOnAFileEmptiedElsewhereAsksFirst_data() {
  QTest::addColumn<bool>("goOn");
  QTest::newRow("no") << false;
  QTest::newRow("yes") << true;
}

// Another program empties the file while the window holds 150 lines: Ok asks
// first, naming both counts, and holds no lock on the file while it asks. No
// writes nothing and keeps the window and its words; Yes keeps the lines read
// before as a version of the file, and says where.
void AddWordWindowTest::okOnAFileEmptiedElsewhereAsksFirst() {
  QFETCH(bool, goOn);
  std::string data;
  // Gives w1000 to w1149. With four digits in every number, the order of the text is the order of
  // the numbers.
  for (int i = 0; i < 150; ++i) data.append(QStringLiteral("w%1 [ w ]  a word\r\n").arg(1000 + i).toStdString());
  WorkingFolder dir(data);
  Windows w;
  w.Open();
  w.Fill(U("গরু"), QStringLiteral("goru"), QStringLiteral("cow"));
  w.Click("addButton");
  dir.Write("0-Data.txt", "");

  // Declared outside the callback because dropping the record ends its wait; a local one would be
  // gone before the second box came up.
  std::shared_ptr<quillmere::testing::Answered> told;
  bool readWhileAsked = false;
  auto asked = WhenModal([&](QWidget* m) {
    quillmere::EntryList lines;
    try {
      // Reads the file from inside the question, waiting at most 100 ms for a lock. If that ends
      // in a FileError, readWhileAsked stays false and the test fails.
      quillmere::LoadDataFile("0-Data.txt", lines, {.lockWait = std::chrono::milliseconds(100)});
      readWhileAsked = true;
    } catch (const quillmere::FileError&) {
    }
    // The box that tells of the kept version comes up while the click on Ok is still being
    // handled, so its answer is set up before Yes is pressed.
    if (goOn) told = WhenModal(PressOk());
    quillmere::testing::PressButton(m, goOn ? QMessageBox::Yes : QMessageBox::No);
  });
  w.Click("okButton");
  QVERIFY(asked->seen);
  QVERIFY(readWhileAsked);
  QCOMPARE(asked->objectName, QStringLiteral("QuestionBox"));
  QVERIFY2(asked->text.startsWith(QStringLiteral("The dictionary file now holds 0 lines, but 150 were read from it.")),
           qPrintable(asked->text));
  // Hidden brings in names that begin with a dot, so a temporary file left beside the data would
  // show. QDir::Files leaves folders out, so the versions folder that Yes creates does not.
  const QStringList beside = QDir(dir.Path(QStringLiteral("."))).entryList(QDir::Files | QDir::Hidden);
  QCOMPARE(beside, QStringList{QStringLiteral("0-Data.txt")});
  if (!goOn) {
    QCOMPARE(dir.Read(), QByteArray());
    QVERIFY(w.main.addWordWindow() && w.main.addWordWindow()->isVisible());
    QCOMPARE(w.Status(), QStringLiteral("Nothing was written."));
    return;
  }
  QVERIFY(told && told->seen);
  QVERIFY(!w.main.addWordWindow());
  QCOMPARE(dir.Read(), QByteArray("গরু [ goru ]  cow\r\n"));
  // Cuts the path out of the message, from the folder's name up to the next double quote. It is
  // relative to the working folder, which is what dir.Read takes.
  const qsizetype at = told->text.indexOf(QStringLiteral(".0-Data.txt.versions/"));
  QVERIFY2(at >= 0, qPrintable(told->text));
  const QString kept = told->text.mid(at, told->text.indexOf(QLatin1Char('"'), at) - at);
  // The kept version has all 150 lines as the window read them, not the empty file found at the
  // time of Ok.
  QCOMPARE(dir.Read(kept.toUtf8().constData()), QByteArray::fromStdString(data));
}

// Ok must finish its commit before input that is already queued gets a turn. An Add let in first
// would write the word twice; a Cancel or close would discard it.
void AddWordWindowTest::queuedInputDoesNotRunBeforeTheCommit() {
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  QVERIFY(QTest::qWaitForWindowExposed(w.main.addWordWindow()));
  w.Fill(U("গরু"), QStringLiteral("goru"), QStringLiteral("cow"));
  w.Click("addButton");
  // Clicks on Add and Cancel and the close box, waiting in the queue when Ok runs.
  QWindow* window = w.main.addWordWindow()->windowHandle();
  for (const char* button : {"addButton", "cancelButton"}) {
    QWidget* b = w.In<QWidget>(button);
    // The events go to the native window, not to the button, so the button's centre is given in
    // window coordinates and again in screen coordinates.
    const QPointF at = b->mapTo(w.main.addWordWindow(), b->rect().center());
    const QPointF global = w.main.addWordWindow()->mapToGlobal(at.toPoint());
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
  }
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
  // click() runs the button's handler directly rather than through the event queue, so the queued
  // clicks and the close are still waiting when the commit starts.
  w.In<QPushButton>("okButton")->click();
  QVERIFY(!w.main.addWordWindow());
  QCOMPARE(dir.Read().count("গরু [ goru ]  cow\r\n"), 1);
  // The 3 lines of kData and one addition. The same number after the flush shows that the late
  // clicks wrote nothing more.
  QCOMPARE(dir.Read().count("\r\n"), 4);
  // The queued input finds the window gone.
  QWindowSystemInterface::flushWindowSystemEvents();
  QVERIFY(!w.main.addWordWindow());
  QCOMPARE(dir.Read().count("\r\n"), 4);
}

void AddWordWindowTest::closingTheMainWindowWritesNothing() {
  WorkingFolder dir(kData);
  // On the heap, so that the test can destroy the windows at a chosen point and still read the
  // file afterwards.
  auto* w = new Windows;
  w->Open();
  w->Fill(U("গরু"), QStringLiteral("goru"), QStringLiteral("cow"));
  w->Click("addButton");
  QSignalSpy closed(&w->main, &MainWindow::closed);
  w->main.close();
  QCOMPARE(closed.size(), 1);
  delete w;  // as the program ends: the Add New Word window goes without its close handler
  QCOMPARE(dir.Read(), QByteArray(kData));
}

void AddWordWindowTest::colourChangesOnlyTheInputs() {
  WorkingFolder dir(kData);
  Windows w;
  w.Open();
  auto pick = WhenModal([](QWidget* m) {
    auto* d = qobject_cast<QColorDialog*>(m);
    QVERIFY(d);
    QCOMPARE(d->currentColor(), QColor(Qt::black));
    // A near-black that a default palette would hardly hold, so finding it below means that it
    // came from this dialog.
    d->setCurrentColor(QColor(1, 2, 3));
    d->accept();
  });
  QTest::mouseClick(w.In<QToolButton>("backgroundColourButton"), Qt::LeftButton);
  QVERIFY(pick->seen);
  for (const char* input : {"headwordEdit", "pronunciationEdit", "descriptionEdit"})
    QCOMPARE(w.In<QWidget>(input)->palette().color(QPalette::Base), QColor(1, 2, 3));
  for (const char* other : {"addButton", "descriptionLabel", "statusBar"})
    QVERIFY(w.In<QWidget>(other)->palette().color(QPalette::Base) != QColor(1, 2, 3));
  QVERIFY(!ToolTips::Shown(w.In<QWidget>("backgroundColourButton")));  // this window shows no hints
}

}  // namespace

QTEST_MAIN(AddWordWindowTest)
#include "AddWordWindowTest.moc"
