// Start-up with a large data file read in the background: the window is on
// screen at once, says that it is loading, and the user's input waits and
// then has exactly the effect it has on a window that loaded first.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include "tests/support/WindowTest.h"
#include "windows/MainWindow.h"
#include "windows/WordListView.h"
#include "windows/platform/LabeledEdit.h"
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

QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
