// Start-up with a large data file read in the background: the window is on
// screen at once, says that it is loading, and the user's input waits and
// then has exactly the effect it has on a window that loaded first.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QAction>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include "tests/support/StoppedWhile.h"
#include "tests/support/WindowTest.h"
#include "windows/AddWordWindow.h"
#include "windows/MainWindow.h"
#include "windows/WordListView.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

using namespace quillmere::testing;

namespace {

// Above the size read in the background; the Bengali headwords come first.
std::string LargeData() {
  return AboveBackgroundRead(
      "কলম [ kolom ]  pen\r\n"
      "কলা [ kola ]  banana\r\n"
      "কলা [ kola ]  art\r\n"
      "খাতা [ khata ]  notebook\r\n");
}

// A key as the window system hands it over: queued, pressed and released.
struct Key {
  Qt::Key key;
  QString text;
};

void Queue(QWindow* window, const QList<Key>& keys) {
  for (const Key& k : keys)
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, type, k.key,
                                                                                           Qt::NoModifier, k.text);
}

// What a user sees of a lookup.
struct Seen {
  QString search, entry;
  int selected;
  bool operator==(const Seen&) const = default;
};

Seen Look(MainWindow& w) {
  auto* list = w.findChild<QListView*>(QStringLiteral("wordList"));
  const auto rows = list->selectionModel()->selectedIndexes();
  return {w.findChild<LabeledEdit*>(QStringLiteral("searchBox"))->text(),
          w.findChild<TextView*>(QStringLiteral("descriptionBox"))->text(), rows.isEmpty() ? -1 : rows.first().row()};
}

char* toString(const Seen& s) {
  return QTest::toString(
      QStringLiteral("search '%1', selected %2, entry '%3'").arg(s.search).arg(s.selected).arg(s.entry));
}

}  // namespace

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void keysTypedWhileReadingActAsOnAReadyWindow_data();
  void keysTypedWhileReadingActAsOnAReadyWindow();
  void closingWhileReadingEndsCleanly();
  void aSmallFileIsReadBeforeTheWindowShows();
  void aProgramRewritingTheFileLeavesTheWindowItsLines();
  void f5ReadsTheDictionaryAgainAndSaysWhatCameAndWent();
  void aWindowStoppedWhileTheFileIsRewrittenReadsItAgain();
};

void StartUpTest::keysTypedWhileReadingActAsOnAReadyWindow_data() {
  QTest::addColumn<QList<Key>>("keys");
  const QString ko = QString::fromUtf8("ক"), lo = QString::fromUtf8("ল");
  QTest::newRow("type, step down, complete, show") << QList<Key>{{Qt::Key_unknown, ko},
                                                                 {Qt::Key_unknown, lo},
                                                                 {Qt::Key_Down, {}},
                                                                 {Qt::Key_Space, QStringLiteral(" ")},
                                                                 {Qt::Key_Return, QStringLiteral("\r")}};
  QTest::newRow("type a word no headword has") << QList<Key>{{Qt::Key_unknown, lo}, {Qt::Key_unknown, ko}};
  QTest::newRow("only Enter") << QList<Key>{{Qt::Key_Return, QStringLiteral("\r")}};
}

void StartUpTest::keysTypedWhileReadingActAsOnAReadyWindow() {
  QFETCH(QList<Key>, keys);
  WorkingFolder dir(LargeData());

  // The same keys on a window that read the file first.
  Seen expected;
  {
    MainWindow ready;
    ready.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ready));
    Queue(ready.windowHandle(), keys);
    QCoreApplication::processEvents();
    expected = Look(ready);
  }

  // While the window reads, it runs its own event loop: what happens
  // meanwhile is driven by timers.
  Locked lock;
  MainWindow w(MainWindow::LoadMode::InBackground);
  QSignalSpy ready(&w, &MainWindow::wordListReady);
  auto* list = w.findChild<WordListView*>(QStringLiteral("wordList"));
  bool loadingShown = false;
  Seen whileReading{QStringLiteral("not looked at"), {}, -2};
  QTimer::singleShot(100, &w, [&] {
    loadingShown = w.windowHandle()->isExposed() && !w.isReady() && list->model()->rowCount() == 0 &&
                   list->placeholderText() == QStringLiteral("Loading...");
    Queue(w.windowHandle(), keys);
    QTimer::singleShot(50, &w, [&] {
      whileReading = Look(w);
      lock.Release();
    });
  });
  w.show();
  QVERIFY(ready.wait(5000));
  QVERIFY(loadingShown);
  QCOMPARE(whileReading, (Seen{QString(), QString(), -1}));  // the keys waited
  QVERIFY(w.isReady());
  QCOMPARE(list->placeholderText(), QString());
  QCoreApplication::processEvents();
  QCOMPARE(Look(w), expected);
  QVERIFY(expected.entry.contains(QStringLiteral("[")));
}

void StartUpTest::closingWhileReadingEndsCleanly() {
  WorkingFolder dir(LargeData());
  Locked lock;
  auto w = std::make_unique<MainWindow>(MainWindow::LoadMode::InBackground);
  QSignalSpy closed(w.get(), &MainWindow::closed);
  QTimer::singleShot(50, w.get(), [&] { w->close(); });
  w->show();
  QTRY_COMPARE(closed.size(), 1);
  QVERIFY(!w->isReady());
  lock.Release();
  w.reset();  // waits for the read
}

void StartUpTest::aSmallFileIsReadBeforeTheWindowShows() {
  WorkingFolder dir("কলম [ kolom ]  pen\r\n");
  MainWindow w(MainWindow::LoadMode::InBackground);
  QVERIFY(w.isReady());
  QCOMPARE(w.wordCount(), 1u);
}

// An editor saves the file in place (cut to nothing, then written) while the
// window shows it: the editor's save goes through, and the window goes on
// with the lines it loaded, every page of them.
void StartUpTest::aProgramRewritingTheFileLeavesTheWindowItsLines() {
  const std::string data = LargeData();
  WorkingFolder dir(data);
  MainWindow w(MainWindow::LoadMode::InBackground);
  QSignalSpy ready(&w, &MainWindow::wordListReady);
  w.show();
  QVERIFY(ready.wait(5000));

  QCOMPARE(std::system("printf 'x [ y ]  z\\r\\n' > 0-Data.txt"), 0);
  QFile file(QStringLiteral("0-Data.txt"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("x [ y ]  z\r\n"));

  const QString last = QString::fromStdString(data.substr(data.rfind("\r\n", data.size() - 3) + 2));
  for (const QString& word : {QString::fromUtf8("খাতা"), last.section(u' ', 0, 0)}) {
    auto* search = w.findChild<LabeledEdit*>(QStringLiteral("searchBox"));
    search->selectAll();
    QList<Key> keys;
    for (const QChar c : word) keys.append({Qt::Key_unknown, QString(c)});
    keys.append({Qt::Key_Return, QStringLiteral("\r")});
    Queue(w.windowHandle(), keys);
    QTRY_VERIFY(Look(w).entry.startsWith(word + QStringLiteral(" [")));
  }
  QCOMPARE(Look(w).entry + QStringLiteral("\r\n"), last);
}

// Changed in another program while the window shows it, the file is read
// again when the user asks (F5, File > Read Dictionary Again), and only then.
void StartUpTest::f5ReadsTheDictionaryAgainAndSaysWhatCameAndWent() {
  WorkingFolder dir(
      "কলম [ kolom ]  pen\r\n"
      "খাতা [ khata ]  notebook\r\n"
      "জল [ jol ]  water\r\n");
  MainWindow w;
  w.show();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  Queue(w.windowHandle(), {{Qt::Key_unknown, QString::fromUtf8("জ")},
                           {Qt::Key_unknown, QString::fromUtf8("ল")},
                           {Qt::Key_Return, QStringLiteral("\r")}});
  QTRY_COMPARE(Look(w).entry, QString::fromUtf8("জল [ jol ]  water"));
  // খাতা goes, জল's line changes, বই comes, at the end.
  dir.Write("0-Data.txt",
            "কলম [ kolom ]  pen\r\n"
            "জল [ jol ]  water; any liquid\r\n"
            "বই [ boi ]  book\r\n");
  QCOMPARE(Look(w).entry, QString::fromUtf8("জল [ jol ]  water"));  // not on its own

  for (const char* said : {"Read 0-Data.txt again: 2 lines came and 2 lines went; it holds 3 lines.",
                           "Read 0-Data.txt again: no line came or went; it holds 3 lines."}) {
    w.activateWindow();  // after the note of the round before
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const auto seen = quillmere::testing::WhenModal(quillmere::testing::PressOk());
    QTest::keyClick(&w, Qt::Key_F5);
    QVERIFY(seen->seen);
    QCOMPARE(seen->text, QString::fromUtf8(said));
    QCOMPARE(w.wordCount(), 3u);
    QCOMPARE(w.findChild<PanelStatusBar*>(QStringLiteral("statusBar"))->panelText(2),
             QStringLiteral("Total words: 3"));
    // The word in the box, as the file holds it now.
    QCOMPARE(Look(w), (Seen{QString::fromUtf8("জল"), QString::fromUtf8("জল [ jol ]  water; any liquid"), 1}));
    auto* list = w.findChild<QListView*>(QStringLiteral("wordList"));
    QCOMPARE(list->model()->index(2, 0).data().toString(), QString::fromUtf8("বই"));
  }

  // With Add New Word open, its waiting word goes into what the file holds
  // when read again: a line removed meanwhile stays removed.
  w.findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
  AddWordWindow* add = w.addWordWindow();
  QVERIFY(add);
  add->findChild<LabeledEdit*>(QStringLiteral("headwordEdit"))->setText(QString::fromUtf8("নদী"));
  add->findChild<LabeledEdit*>(QStringLiteral("pronunciationEdit"))->setText(QStringLiteral("nodi"));
  add->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))->setPlainText(QStringLiteral("river"));
  QTest::mouseClick(add->findChild<QPushButton*>(QStringLiteral("addButton")), Qt::LeftButton);
  dir.Write("0-Data.txt", "জল [ jol ]  water; any liquid\r\nবই [ boi ]  book\r\n");
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  const auto seen = quillmere::testing::WhenModal(quillmere::testing::PressOk());
  QTest::keyClick(&w, Qt::Key_F5);
  QVERIFY(seen->seen);
  QCOMPARE(w.wordCount(), 2u);
  QTest::mouseClick(add->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
  QCOMPARE(dir.Read(), QByteArray("জল [ jol ]  water; any liquid\r\nনদী [ nodi ]  river\r\nবই [ boi ]  book\r\n"));
}

// The window is stopped (a debugger, a frozen session) while an editor saves
// the file in place, 3,000 lines shorter: the kernel stops waiting for the
// window's answer and lets the editor write over the mapped pages. Woken, the
// window shows none of those bytes where its lines were: it reads the file
// again, says so, and lists the new lines; a word waiting in Add New Word is
// then added to them.
void StartUpTest::aWindowStoppedWhileTheFileIsRewrittenReadsItAgain() {
  const std::string data = LargeData();
  std::string changed;
  std::vector<QString> headwords;
  std::size_t line = 0;
  for (std::size_t at = 0; at < data.size(); ++line) {
    const std::size_t end = data.find("\r\n", at) + 2;
    if (line < 10 || line >= 3010) {
      changed.append(data, at, end - at);
      headwords.push_back(QString::fromStdString(data.substr(at, data.find(" [", at) - at)));
    }
    at = end;
  }
  WorkingFolder dir(data);
  dir.Write("saved.txt", changed);
  MainWindow w(MainWindow::LoadMode::InBackground);
  QSignalSpy ready(&w, &MainWindow::wordListReady);
  w.show();
  QVERIFY(ready.wait(5000));
  QVERIFY(w.dictionary().loadedFrom().mapping);  // under a lease
  w.findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
  AddWordWindow* add = w.addWordWindow();
  QVERIFY(add);
  add->findChild<LabeledEdit*>(QStringLiteral("headwordEdit"))->setText(QStringLiteral("nova"));
  add->findChild<LabeledEdit*>(QStringLiteral("pronunciationEdit"))->setText(QStringLiteral("n"));
  add->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))->setPlainText(QStringLiteral("new"));
  QTest::mouseClick(add->findChild<QPushButton*>(QStringLiteral("addButton")), Qt::LeftButton);

  auto note = WhenModal(PressOk());
  QVERIFY(StopWhile("cat saved.txt > 0-Data.txt"));
  QCOMPARE(dir.Read(), QByteArray::fromStdString(changed));
  QTRY_VERIFY(note->seen);
  QCOMPARE(note->objectName, QStringLiteral("NotesBox"));
  QVERIFY2(note->text.startsWith(QStringLiteral("\"0-Data.txt\" was written by another program while Quillmere was "
                                                "stopped; its lines were read again")),
           qPrintable(note->text));
  auto* list = w.findChild<QListView*>(QStringLiteral("wordList"));
  QCOMPARE(list->model()->rowCount(), static_cast<int>(headwords.size()));
  for (int row = 0; row < list->model()->rowCount(); ++row)
    QCOMPARE(list->model()->index(row, 0).data().toString(), headwords[static_cast<std::size_t>(row)]);
  QCOMPARE(w.wordCount(), static_cast<std::uint32_t>(headwords.size()));

  QTest::mouseClick(add->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
  const QByteArray written = dir.Read();
  QCOMPARE(written.count("\r\n"), static_cast<qsizetype>(headwords.size() + 1));
  QVERIFY(written.contains("nova [ n ]  new\r\n"));
  QVERIFY(written.contains("\r\nw5 [ w ]  ") && written.contains("\r\nw3006 [ w ]  "));
  QVERIFY(!written.contains("\r\nw6 [ w ]  ") && !written.contains("\r\nw3005 [ w ]  "));
}

QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
