// quillmere --popup --ocr with real processes on X11 under Xvfb: another
// program shows a picture of a Bengali sentence, the pointer rests on a word,
// and the copy running in this process reads it from the screen.
#include <signal.h>

#include <fstream>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/WindowTest.h"
#include "windows/InstanceChannel.h"
#include "windows/LookupPopup.h"
#include "windows/MainWindow.h"
#include "windows/RunningCopy.h"
#include "windows/ScreenReader.h"

using namespace quillmere::windows;

using namespace quillmere::testing;

namespace {

// Where the other program shows the picture কলম খাতা জল, whose words stand
// at x 18-56, 66-103 and 111-136, y 23-43.
constexpr QPoint kPicture(200, 150);

// This test program started again to show the picture, as another program.
struct Viewer {
  Viewer() {
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--show"), QStringLiteral(QUILLMERE_OCR_PICTURES "/sentence.png")});
    QVERIFY(process.waitForReadyRead(10'000));
  }
  ~Viewer() {
    process.kill();
    process.waitForFinished();
  }
  QProcess process;
};

int Show(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label;
  label.setWindowFlags(Qt::FramelessWindowHint);
  label.setPixmap(QPixmap(QString::fromLocal8Bit(argv[2])));
  label.move(kPicture);
  label.show();
  if (!QTest::qWaitForWindowExposed(&label)) return 1;
  QTest::qWait(200);
  std::puts("shown");
  std::fflush(stdout);
  return app.exec();
}

struct Copy {
  Copy() {
    QObject::connect(&channel, &InstanceChannel::requested, &copy, &RunningCopy::handle);
    listening = channel.listen(quillmere::handover::InstanceSocketPath("."));
  }
  MainWindow window;
  RunningCopy copy{window, nullptr};
  InstanceChannel channel;
  bool listening = false;
};

// Reads the screen with the pointer at `where` on the picture, as a press of
// the key bound to --popup --ocr does; the headword the popup shows, or
// "(no popup)".
QString ReadScreenAt(Copy& copy, QPoint where) {
  if (copy.copy.popup()) copy.copy.popup()->close();
  QCursor::setPos(kPicture + where);
  copy.copy.handle({InstanceRequest::Kind::ReadScreen, {}, {}});
  if (!QTest::qWaitFor([&] { return copy.copy.popup() && copy.copy.popup()->isVisible(); }, 20'000))
    return QStringLiteral("(no popup)");
  return copy.copy.popup()->findChild<QLabel*>(QStringLiteral("headwordLabel"))->text();
}

// The processes this test program started that run `name`.
std::vector<pid_t> Children(const std::string& name) {
  std::vector<pid_t> found;
  QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream children("/proc/self/task/" + task.toStdString() + "/children");
    for (pid_t pid; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string command;
      if (std::getline(comm, command) && name.starts_with(command)) found.push_back(pid);
    }
  }
  return found;
}

}  // namespace

class ScreenReadTest : public QObject {
  Q_OBJECT

 private slots:
  void theWordUnderThePointerIsReadAndShown_data();
  void theWordUnderThePointerIsReadAndShown();
  void theModelIsFreedWhenIdle();
  void aReaderThatStoppedIsStartedAgain();
};

void ScreenReadTest::theWordUnderThePointerIsReadAndShown_data() {
  QTest::addColumn<QPoint>("pointer");
  QTest::addColumn<QString>("headword");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("read");
  QTest::newRow("on the middle word") << QPoint(84, 33) << U("খাতা") << U("[ khata ]  notebook")
                                      << U("Read: কলম খাতা জল");
  QTest::newRow("between words, nearer the last")
      << QPoint(108, 33) << U("জল") << U("[ jol ]  water") << U("Read: কলম খাতা জল");
  QTest::newRow("on nothing") << QPoint(700, 600) << QString() << QStringLiteral("Nothing to look up.")
                              << QStringLiteral("No text read under the pointer.");
}

void ScreenReadTest::theWordUnderThePointerIsReadAndShown() {
  QFETCH(QPoint, pointer);
  QFETCH(QString, headword);
  QFETCH(QString, entry);
  QFETCH(QString, read);
  WorkingFolder dir(kFourWords);
  Copy copy;
  QVERIFY(copy.listening);
  Viewer viewer;
  QCursor::setPos(pointer.x() < 400 ? kPicture + pointer : pointer);

  QProcess start;
  start.start(QStringLiteral(QUILLMERE_PROGRAM), {QStringLiteral("--popup"), QStringLiteral("--ocr")});
  QVERIFY(QTest::qWaitFor([&] { return start.state() == QProcess::NotRunning; }, 10'000));
  QCOMPARE(start.exitCode(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(copy.copy.popup() && copy.copy.popup()->isVisible(), 20'000);
  LookupPopup* popup = copy.copy.popup();
  QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("readLabel"))->text(), read);
  // What was read, as large as the entry: a misreading shows at once.
  QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("readLabel"))->fontInfo().pixelSize(),
           popup->findChild<QLabel*>(QStringLiteral("entryLabel"))->fontInfo().pixelSize());
  QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("headwordLabel"))->text(), headword);
  QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("entryLabel"))->text(), entry);
  QVERIFY(!copy.window.isVisible());
  if (!headword.isEmpty()) QTRY_VERIFY(dir.Read("quillmere-history.txt").contains("\t" + headword.toUtf8() + "\n"));
  // The selection popup after it shows no text read.
  popup->close();
  copy.copy.handle({InstanceRequest::Kind::Popup, {}, {}});
  QTRY_VERIFY(popup->isVisible());
  QVERIFY(!popup->findChild<QLabel*>(QStringLiteral("readLabel"))->isVisible());
}

void ScreenReadTest::theModelIsFreedWhenIdle() {
  WorkingFolder dir(kFourWords);
  Copy copy;
  Viewer viewer;
  QCOMPARE(ReadScreenAt(copy, QPoint(84, 33)), U("খাতা"));
  ScreenReader* reader = copy.copy.screenReader();
  QVERIFY(reader->modelLoaded());
  QCOMPARE(Children("quillmere-ocr-reader").size(), 1u);
  auto* idle = reader->findChild<QTimer*>();
  QVERIFY(idle && idle->isActive());
  QCOMPARE(idle->interval(), 60'000);
  // A minute later, as the timer has it.
  idle->setInterval(10);
  idle->start();
  QTRY_VERIFY(!reader->modelLoaded());
  // Its process has ended, and nothing of it stays in this one.
  QVERIFY(Children("quillmere-ocr-reader").empty());
  // And loaded again for the next.
  QCOMPARE(ReadScreenAt(copy, QPoint(84, 33)), U("খাতা"));
}

void ScreenReadTest::aReaderThatStoppedIsStartedAgain() {
  WorkingFolder dir(kFourWords);
  Copy copy;
  Viewer viewer;
  QCOMPARE(ReadScreenAt(copy, QPoint(84, 33)), U("খাতা"));
  const std::vector<pid_t> readers = Children("quillmere-ocr-reader");
  QCOMPARE(readers.size(), 1u);
  // Brought down between two reads, as a picture that crashes it would.
  ::kill(readers[0], SIGKILL);
  QCOMPARE(ReadScreenAt(copy, QPoint(120, 33)), U("জল"));
  // The one brought down was reaped; another reads.
  const std::vector<pid_t> now = Children("quillmere-ocr-reader");
  QCOMPARE(now.size(), 1u);
  QVERIFY(now[0] != readers[0]);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--show") return Show(argc, argv);
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QApplication app(argc, argv);
  ScreenReadTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ScreenReadTest.moc"
