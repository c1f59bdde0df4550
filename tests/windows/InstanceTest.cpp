// One running copy and the selection popup, with real processes on X11 under
// Xvfb: the program started again hands its request to the copy running in
// this process, which owns the socket of its working folder; xclip owns the
// primary selection, or an X client of the tests' own that answers slowly,
// never or with too much.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/support/Process.h"
#include "tests/support/WindowTest.h"
#include "windows/InstanceChannel.h"
#include "windows/LookupPopup.h"
#include "windows/MainWindow.h"
#include "windows/RunningCopy.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

using namespace quillmere::testing;

namespace {

// Above the size read in the background.
std::string LargeData() { return AboveBackgroundRead(kFourWords); }

// Worked out for the current folder at each call, so a test must have made its WorkingFolder
// first. Otherwise the path would belong to another folder's socket.
std::string SocketPath() { return quillmere::handover::InstanceSocketPath("."); }

QByteArray Encode(const InstanceRequest& request) {
  return QByteArray::fromStdString(quillmere::handover::EncodeRequest(request));
}

// Whether a copy listens in the working folder (not only a socket file left).
bool Listening() {
  // Makes a real connection, because the socket file of a killed program still exists but refuses
  // one. The connection ends with this function, without a request having been sent.
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(SocketPath()));
  return socket.waitForConnected(100);
}

// The copy running in this process for the working folder.
struct Copy {
  explicit Copy(MainWindow::LoadMode mode = MainWindow::LoadMode::Now) : window(mode) {
    // Connected before the channel listens, so that no request can come in without a receiver.
    QObject::connect(&channel, &InstanceChannel::requested, &copy, &RunningCopy::handle);
    // Kept for the test to check, since a failed QVERIFY in this constructor would leave the
    // constructor and not the test.
    listening = channel.listen(SocketPath());
  }
  QString search() const { return window.findChild<LabeledEdit*>(QStringLiteral("searchBox"))->text(); }
  QString entry() const { return window.findChild<TextView*>(QStringLiteral("descriptionBox"))->text(); }
  // The row of the first selected index, or -1 when nothing is selected.
  int selected() const {
    const auto rows = window.findChild<QListView*>(QStringLiteral("wordList"))->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
  }

  // The order matters: `copy` holds on to `window`, so it is made after it. Members are destroyed
  // in reverse, so the channel goes first and no request can reach a window that is being taken
  // down.
  MainWindow window;
  RunningCopy copy{window, nullptr};
  InstanceChannel channel;
  bool listening = false;
};

// The program, started in the working folder.
struct Program {
  explicit Program(const QStringList& args) {
    // The socket belongs to the working folder, so the program meets this test's Copy only if it
    // starts in the same folder.
    process.setWorkingDirectory(QDir::currentPath());
    process.start(QStringLiteral(QUILLMERE_PROGRAM), args);
  }
  // A program that became the running copy does not end by itself. It is killed and waited for, so
  // that it is gone before the working folder is removed.
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  // Its exit code once it ended, while this process serves; -1 when it still
  // runs after `ms`.
  int ended(int ms = 10'000) {
    // This wait runs the event loop, which the Copy in this process needs to answer the program. A
    // blocking waitForFinished would leave the two waiting for each other.
    if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms)) return -1;
    // A crash gives -1 as well, so that it cannot pass for an exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  QProcess process;
};

// xclip holding `bytes` as the primary selection until this goes.
class Selection {
 public:
  explicit Selection(const QByteArray& bytes) {
    // -quiet keeps xclip in the foreground. Without it xclip would go on in a background process
    // that the destructor's kill does not reach.
    xclip_.start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-quiet"),
                  QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    QVERIFY(xclip_.waitForStarted());
    xclip_.write(bytes);
    // xclip reads its input to the end before it offers the selection, so the channel has to be
    // closed.
    xclip_.closeWriteChannel();
    // A started xclip does not own the selection yet. This waits until the text can be read from
    // here, which also means that `bytes` must not come out as empty text.
    QVERIFY(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text(QClipboard::Selection).isEmpty(); }, 5000));
  }
  ~Selection() {
    // The X server takes the selection away from a client whose connection ends, so the next test
    // starts without this one.
    xclip_.kill();
    xclip_.waitForFinished();
  }

 private:
  QProcess xclip_;
};

// quillmere_selection_owner owning the primary selection with `args` until
// this goes.
class Owner {
 public:
  explicit Owner(const QStringList& args) {
    process_.start(QStringLiteral(QUILLMERE_SELECTION_OWNER), args);
    QVERIFY(process_.waitForStarted());
    // The helper's own line tells when to go on. Reading the selection to find out, as Selection
    // does, would be held up by an owner that does not answer.
    QVERIFY(process_.waitForReadyRead(5000));
    QCOMPARE(process_.readLine(), QByteArray("ready\n"));
  }
  ~Owner() {
    process_.kill();
    process_.waitForFinished();
  }

 private:
  QProcess process_;
};

QString EntryText(LookupPopup* popup) { return popup->findChild<QLabel*>(QStringLiteral("entryLabel"))->text(); }

// Runs `body` in a child process while this one serves; gives its exit status.
template <typename Body>
int ServingWhileInChild(Body body) {
  const pid_t pid = ::fork();
  // The child leaves by _exit, which skips the exit handlers and static destructors it inherited
  // from the test process. `body` must give 0 to 255, as an exit status has no room for more.
  if (pid == 0) ::_exit(body());
  int status = 0;
  // Polls with WNOHANG so that the event loop keeps running and the channel can answer the child.
  // A child still there after 10 s is killed, which makes the result -1.
  if (!QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10'000)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Puts another window in front, with the focus.
void Cover(QWidget& other) {
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
}

}  // namespace

// The Copy answers from this process's event loop, so a test that waits for a program or a request
// has to wait in a way that processes events.
class InstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void aStartHandsItsRequestToTheRunningCopy_data();
  void aStartHandsItsRequestToTheRunningCopy();
  void aLookupWhileTheCopyReadsActsOnceTheListIsComplete();
  void withNoCopyRunningAStartBecomesIt();
  void aMalformedRequestIsDropped_data();
  void aMalformedRequestIsDropped();
  void anotherUsersProcessCannotHandItAnything_data();
  void anotherUsersProcessCannotHandItAnything();
  void thePopupShowsTheSelectedWord_data();
  void thePopupShowsTheSelectedWord();
  void escapeOrAClickElsewhereClosesThePopup();
  void openShowsThePopupsWordInTheMainWindow();
  void aLookupIsServedWhileTheSelectionsOwnerNeverAnswers();
  void theSelectionIsReadWithinItsDeadlineAndLimit_data();
  void theSelectionIsReadWithinItsDeadlineAndLimit();
};

// The columns after the arguments are what the main window shows afterwards: the search text, the
// selected row counted from 0, and the entry.
void InstanceTest::aStartHandsItsRequestToTheRunningCopy_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("search");
  QTest::addColumn<int>("selected");
  QTest::addColumn<QString>("entry");
  const QString first = U("কলম [ kolom ]  pen");
  QTest::newRow("plain start raises") << QStringList{} << U("কলম") << 0 << first;
  QTest::newRow("lookup") << QStringList{QStringLiteral("--lookup"), U("জল")} << U("জল") << 3 << U("জল [ jol ]  water");
  QTest::newRow("lookup, text after =") << QStringList{U("--lookup=খাতা")} << U("খাতা") << 2
                                        << U("খাতা [ khata ]  notebook");
  // The entry stays; the list shows where the word would be.
  QTest::newRow("lookup of a missing word")
      << QStringList{QStringLiteral("--lookup"), U("কলাপাতা")} << U("কলাপাতা") << 1 << first;
  // খা begins খাতা, so row 2 is selected, but it is no headword itself, and the entry stays that
  // of row 0.
  QTest::newRow("lookup of a beginning") << QStringList{QStringLiteral("--lookup"), U("খা")} << U("খা") << 2 << first;
}

// Covers the main window with another, starts the program and checks that the request took effect
// here: the window is back in front, with the search, row and entry expected.
void InstanceTest::aStartHandsItsRequestToTheRunningCopy() {
  QFETCH(QStringList, args);
  QFETCH(QString, search);
  QFETCH(int, selected);
  QFETCH(QString, entry);
  WorkingFolder dir(kFourWords);
  Copy copy;
  QVERIFY(copy.listening);
  copy.window.show();
  QWidget other;
  Cover(other);

  Program start(args);
  QCOMPARE(start.ended(), 0);  // handed over, and gone
  // The program may be gone before the window system has activated the window, so this retries
  // instead of checking once.
  QTRY_VERIFY(copy.window.isActiveWindow());
  QTRY_COMPARE(copy.search(), search);
  // Compared without retrying: once the search text has changed, the list and the entry must
  // already fit it.
  QCOMPARE(copy.selected(), selected);
  QCOMPARE(copy.entry(), entry);
}

void InstanceTest::aLookupWhileTheCopyReadsActsOnceTheListIsComplete() {
  WorkingFolder dir(LargeData());
  // Taken before the Copy is made, so that its background read finds the file locked and stays
  // unfinished until Release.
  Locked lock;
  Copy copy(MainWindow::LoadMode::InBackground);
  QVERIFY(copy.listening);
  QSignalSpy ready(&copy.window, &MainWindow::wordListReady);
  // While the window reads, it runs its own event loop: what happens
  // meanwhile is driven by timers.
  std::unique_ptr<Program> start;
  int status = -2;
  bool waited = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &copy.window, [&] {
    // The program is started from the first tick, when the window is already reading, so that its
    // lookup arrives in the middle of the read.
    if (!start) start = std::make_unique<Program>(QStringList{QStringLiteral("--lookup"), U("খাতা")});
    if (start->process.state() != QProcess::NotRunning) return;
    poll.stop();
    status = start->process.exitCode();
    // At this point the program has handed over its request and ended, yet the list is incomplete
    // and the search box empty: the lookup is being held. This must be noted before the lock is
    // released, which lets the read finish.
    waited = !copy.window.isReady() && copy.search().isEmpty();
    lock.Release();
  });
  poll.start(20);
  copy.window.show();
  QVERIFY(ready.wait(10'000));
  QCOMPARE(status, 0);
  QVERIFY(waited);
  QTRY_COMPARE(copy.entry(), U("খাতা [ khata ]  notebook"));
  QCOMPARE(copy.search(), U("খাতা"));
}

// Real programs play both sides here. The first finds nobody to hand its request to and becomes
// the running copy; the later two hand over to it and end with 0.
void InstanceTest::withNoCopyRunningAStartBecomesIt() {
  WorkingFolder dir(kFourWords);
  for (int round = 0; round < 2; ++round) {  // the second round after the first copy was killed
    Program first({QStringLiteral("--lookup"), U("জল")});
    // Without this wait the second program could start before the first one listens, and become
    // the running copy itself.
    QVERIFY(QTest::qWaitFor(Listening, 10'000));
    Program second({QStringLiteral("--lookup"), U("কলম")});
    QCOMPARE(second.ended(), 0);
    Program plain({});
    QCOMPARE(plain.ended(), 0);
    QCOMPARE(first.process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first.process.processId()), SIGKILL);  // leaves its socket behind
    // The killed program leaves its socket file, so in the second round the first program has to
    // take over a path that exists but has no listener.
    QVERIFY(first.process.waitForFinished());
  }
}

void InstanceTest::aMalformedRequestIsDropped_data() {
  QTest::addColumn<QByteArray>("bytes");
  // The rows below change this valid message at one place: its first 4 bytes are the magic and the
  // byte at index 4 is the kind.
  const QByteArray good = Encode({InstanceRequest::Kind::Lookup, "জল", {}});
  QTest::newRow("another magic") << "XMR1" + good.mid(4);
  QTest::newRow("an unknown kind") << good.left(4) + 'Z' + good.mid(5);
  QTest::newRow("more than it declared") << good + "x";
  // The text alone is kMaxRequest bytes long, so with the magic and the kind the message is longer
  // than that.
  QTest::newRow("a text over the limit") << Encode(
      {InstanceRequest::Kind::Lookup, std::string(quillmere::handover::kMaxRequest, 'a'), {}});
  // The magic, the kind and 2 more bytes. The sender keeps the connection open, so it is up to the
  // channel to stop waiting for the rest.
  QTest::newRow("a beginning, then nothing") << good.left(7);
}

void InstanceTest::aMalformedRequestIsDropped() {
  QFETCH(QByteArray, bytes);
  WorkingFolder dir(kFourWords);
  Copy copy;
  QVERIFY(copy.listening);
  QSignalSpy requested(&copy.channel, &InstanceChannel::requested);
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(SocketPath()));
  QVERIFY(socket.waitForConnected(1000));
  socket.write(bytes);
  // Dropped without an answer (the last one once it waited long enough).
  QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 5000);
  // A request that is taken is answered with a byte, so nothing to read means that this one was
  // not.
  QCOMPARE(socket.bytesAvailable(), 0);
  QCOMPARE(requested.size(), 0);
  // The next start is served.
  Program start({QStringLiteral("--lookup"), U("জল")});
  QCOMPARE(start.ended(), 0);
  // Exactly one: the request of the program just started. The malformed bytes have neither been
  // delivered late nor spoiled the channel for the next sender.
  QCOMPARE(requested.size(), 1);
}

void InstanceTest::anotherUsersProcessCannotHandItAnything_data() {
  QTest::addColumn<bool>("openedUp");
  QTest::newRow("the socket in its private folder") << false;
  QTest::newRow("the folder and socket opened to everyone") << true;
}

// Tries to hand over a request as another user, in two settings. With the folder private,
// connecting already fails; with folder and socket opened up, the connection succeeds and the
// channel itself has to turn the request down.
void InstanceTest::anotherUsersProcessCannotHandItAnything() {
  QFETCH(bool, openedUp);
  if (::geteuid() != 0) QSKIP("needs root to become another user");
  WorkingFolder dir(kFourWords);
  Copy copy;
  QVERIFY(copy.listening);
  QSignalSpy requested(&copy.channel, &InstanceChannel::requested);
  const QByteArray path = QByteArray::fromStdString(SocketPath());
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // Makes sure the socket lies in the folder that main made for this test, as the permissions of
  // both are changed below.
  QVERIFY(path.startsWith(runtime + '/'));
  // Another user needs search permission on the folder to reach the socket, and write permission
  // on the socket to connect to it.
  if (openedUp) QVERIFY(::chmod(runtime.constData(), 0755) == 0 && ::chmod(path.constData(), 0777) == 0);
  const QByteArray message = Encode({InstanceRequest::Kind::Lookup, "জল", {}});

  // 2: could not connect; 3: connected, the request not taken; 0: taken.
  enum { kTaken = 0, kNoConnection = 2, kRefused = 3 };
  const int status = ServingWhileInChild([&] {
    // Only the child changes its user; the Copy goes on serving as root. 10 is none of the three
    // outcomes, so a failed change fails the test in both rows.
    if (!quillmere::testing::BecomeUser(65534, 65534)) return 10;  // nobody
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed, so the copied path stays terminated as long as it is shorter
    // than sun_path.
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return int(kNoConnection);
    if (::write(fd, message.constData(), static_cast<std::size_t>(message.size())) != message.size())
      return int(kRefused);
    // Ends the read after 3 s without an answer, well within the 10 s the parent waits, so silence
    // counts as refused and not as a killed child.
    timeval wait{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char answer = 0;
    return ::read(fd, &answer, 1) == 1 ? int(kTaken) : int(kRefused);
  });
  // Put back before the first comparison, because a failed one leaves the function, and the tests
  // that follow use the same runtime folder.
  if (openedUp) QVERIFY(::chmod(runtime.constData(), 0700) == 0);
  QCOMPARE(status, openedUp ? int(kRefused) : int(kNoConnection));
  QCOMPARE(requested.size(), 0);
  QCOMPARE(copy.search(), QString());
}

void InstanceTest::thePopupShowsTheSelectedWord_data() {
  QTest::addColumn<QByteArray>("selected");
  QTest::addColumn<QString>("headword");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QStringList>("suggestions");
  QTest::newRow("a word") << QByteArray("জল") << U("জল") << U("[ jol ]  water") << QStringList{};
  // A reading aid: each word's headword and first gloss.
  QTest::newRow("a Bengali sentence") << QByteArray("«জলগুলো খুব ঠান্ডা, খাতাটি।»") << U("জলগুলো খুব ঠান্ডা খাতাটি")
                                      << QStringLiteral("Word by word:")
                                      << QStringList{U("জল  water"), U("খুব  (not in the dictionary)"),
                                                     U("ঠান্ডা  (not in the dictionary)"), U("খাতা  notebook")};
  // Of these words only "water" occurs in kFourWords, as the meaning of জল, so it becomes the
  // headword shown and জল the suggestion.
  QTest::newRow("an English sentence") << QByteArray("The water is cold.") << QStringLiteral("water")
                                       << QStringLiteral("Not a headword. The English meaning of:")
                                       << QStringList{U("জল [ jol ]  (English meaning)\nwater")};
  // কলাপাতা starts with the headword কলা, and this beginning is what the popup offers.
  QTest::newRow("a missing word") << QByteArray("কলাপাতা") << U("কলাপাতা")
                                  << QStringLiteral("Not in the dictionary. Did you mean:")
                                  << QStringList{U("কলা [ kola ]  (beginning)\nbanana")};
  // ক begins both কলম and কলা, yet a single letter brings no suggestions.
  QTest::newRow("a letter") << QByteArray("ক") << U("ক") << QStringLiteral("Not in the dictionary.") << QStringList{};
  QTest::newRow("nothing like it") << QByteArray("zebra") << QStringLiteral("zebra")
                                   << QStringLiteral("Not in the dictionary.") << QStringList{};
  // The valid word after the two bad bytes does not rescue the selection: it is refused as a
  // whole.
  QTest::newRow("invalid UTF-8") << QByteArray("\xFF\xFE জল") << QString() << QStringLiteral("Nothing to look up.")
                                 << QStringList{};
  // 8 << 10 is 8192, and the word with its space adds 7 bytes, 3 for each letter and 1 for the
  // space: 8199 in all.
  QTest::newRow("too large") << "জল " + QByteArray(8 << 10, 'a') << QString() << QStringLiteral("Nothing to look up.")
                             << QStringList{};
}

// Asks for the popup through a real program and compares the headword, the entry and the
// suggestions shown, then the popup's place and what the lookup left in the history.
void InstanceTest::thePopupShowsTheSelectedWord() {
  QFETCH(QByteArray, selected);
  QFETCH(QString, headword);
  QFETCH(QString, entry);
  QFETCH(QStringList, suggestions);
  WorkingFolder dir(kFourWords);
  Copy copy;
  QVERIFY(copy.listening);
  Selection selection(selected);
  QCursor::setPos(400, 300);

  // The suggestions become ready separately from the word list. A popup asked for earlier could
  // come up without those that the rows expect.
  QTRY_VERIFY(copy.window.suggestionsReady());
  Program start({QStringLiteral("--popup")});
  QCOMPARE(start.ended(), 0);
  QTRY_VERIFY(copy.copy.popup() && copy.copy.popup()->isVisible());
  LookupPopup* popup = copy.copy.popup();
  QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("headwordLabel"))->text(), headword);
  QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("entryLabel"))->text(), entry);
  auto* list = popup->findChild<QListWidget*>(QStringLiteral("suggestionList"));
  QStringList offered;
  // A hidden list counts as offering nothing, whatever items it may still hold.
  for (int i = 0; list->isVisible() && i < list->count(); ++i) offered << list->item(i)->text();
  QCOMPARE(offered, suggestions);
  // Near the pointer, on screen, and the main window stays hidden.
  const QPoint from = popup->pos() - QCursor::pos();
  QVERIFY2(from.x() >= 0 && from.x() < 40 && from.y() >= 0 && from.y() < 40,
           qPrintable(QStringLiteral("%1,%2").arg(from.x()).arg(from.y())));
  QVERIFY(!copy.window.isVisible());
  // An entry shown in the popup is in the history, as one shown in the window.
  if (!headword.isEmpty() && offered.isEmpty() && entry != QStringLiteral("Not in the dictionary."))
    QTRY_VERIFY(dir.Read("quillmere-history.txt").contains("\t" + headword.toUtf8()));
  else
    QVERIFY(!dir.Read("quillmere-history.txt").contains(headword.toUtf8()) || headword.isEmpty());
}

void InstanceTest::escapeOrAClickElsewhereClosesThePopup() {
  WorkingFolder dir(kFourWords);
  Copy copy;
  copy.window.show();
  // The second round clicks into this window, so it has to be on screen before the popup comes up.
  QVERIFY(QTest::qWaitForWindowExposed(&copy.window));
  Selection selection("জল");
  for (const bool escape : {true, false}) {
    copy.copy.handle({InstanceRequest::Kind::Popup, {}, {}});
    QTRY_VERIFY(copy.copy.popup() && copy.copy.popup()->isVisible());
    LookupPopup* popup = copy.copy.popup();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Made anew in each round, so the count of 1 below belongs to this closing alone, and a popup
    // that reported it twice would fail.
    QSignalSpy closed(popup, &LookupPopup::closed);
    if (escape)
      QTest::keyClick(popup, Qt::Key_Escape);
    else
      QTest::mouseClick(copy.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_VERIFY2(!popup->isVisible(), escape ? "Escape" : "click");
    QCOMPARE(closed.size(), 1);
  }
}

void InstanceTest::openShowsThePopupsWordInTheMainWindow() {
  WorkingFolder dir(kFourWords);
  Copy copy;
  Selection selection("খাতা");
  copy.copy.handle({InstanceRequest::Kind::Popup, {}, {}});
  QTRY_VERIFY(copy.copy.popup() && copy.copy.popup()->isVisible());
  LookupPopup* popup = copy.copy.popup();
  QVERIFY(QTest::qWaitForWindowExposed(popup));
  // Listens before the click, so that a popup reported as closed without the main window coming up
  // could not be missed.
  QSignalSpy alone(&copy.copy, &RunningCopy::popupClosedAlone);
  QTest::mouseClick(popup->findChild<QAbstractButton*>(QStringLiteral("openButton")), Qt::LeftButton);
  QTRY_VERIFY(copy.window.isVisible());
  QVERIFY(!popup->isVisible());
  QCOMPARE(alone.size(), 0);  // the window came first
  QTRY_COMPARE(copy.entry(), U("খাতা [ khata ]  notebook"));
  // The history as it is once a later lookup is in it: lookups are written in
  // the order made, so every one made before is written too.
  int later = 0;
  const auto historyAfterALaterLookup = [&] {
    copy.copy.handle({InstanceRequest::Kind::Lookup, "কলম", {}});
    ++later;
    // কলম is looked up nowhere else in this test, so its count in the file equals the number of
    // calls once the latest one is written: 1 after the first, 2 after the second.
    const auto written = [&] { return dir.Read("quillmere-history.txt").count(U("কলম").toUtf8()) == later; };
    // If the line does not turn up in time, the empty result has a count of 0 and fails the
    // comparison in the caller.
    return QTest::qWaitFor(written) ? dir.Read("quillmere-history.txt") : QByteArray();
  };
  // One lookup, one line in the history: the popup's, not the window's again.
  QCOMPARE(historyAfterALaterLookup().count(U("খাতা").toUtf8()), 1);

  // Enter does as Open.
  copy.copy.handle({InstanceRequest::Kind::Popup, {}, {}});
  QTRY_VERIFY(popup->isVisible());
  QVERIFY(QTest::qWaitForWindowExposed(popup));
  QTest::keyClick(popup, Qt::Key_Return);
  QTRY_VERIFY(!popup->isVisible());
  QTRY_COMPARE(copy.entry(), U("খাতা [ khata ]  notebook"));
  // One line from each of the two popups. If showing the word in the main window were recorded as
  // well, there would be more.
  QCOMPARE(historyAfterALaterLookup().count(U("খাতা").toUtf8()), 2);
}

// Three popup requests are left waiting on an owner that gives no answer. The lookup sent after
// them must still be served within 2 s instead of queueing behind those waits.
void InstanceTest::aLookupIsServedWhileTheSelectionsOwnerNeverAnswers() {
  WorkingFolder dir(kFourWords);
  Copy copy;
  QVERIFY(copy.listening);
  Owner owner({QStringLiteral("silent")});
  // Presses of the popup's key, one after the other.
  for (int press = 0; press < 3; ++press) {
    Program popup({QStringLiteral("--popup")});
    QCOMPARE(popup.ended(), 0);
  }
  QElapsedTimer answered;
  // Started before the program is, so the 2 s cover its start, the handover and the change in the
  // search box.
  answered.start();
  Program lookup({QStringLiteral("--lookup"), U("জল")});
  QCOMPARE(lookup.ended(2000), 0);
  QTRY_COMPARE_WITH_TIMEOUT(copy.search(), U("জল"), 2000);
  QVERIFY2(answered.elapsed() < 2000, qPrintable(QString::number(answered.elapsed())));
  QTRY_VERIFY(copy.copy.popup());
  // The waiting requests are not forgotten: in the end the popup comes to say why it has nothing
  // to show.
  QTRY_COMPARE(EntryText(copy.copy.popup()),
               QStringLiteral("Nothing to look up: the program that holds the selection does not answer."));
}

void InstanceTest::theSelectionIsReadWithinItsDeadlineAndLimit_data() {
  QTest::addColumn<QStringList>("owner");
  QTest::addColumn<QString>("entry");
  // জল is 6 bytes long, so at one byte every 4 s it takes far longer than the 1.5 s the test
  // allows. The popup has to give up on the owner although data keeps coming.
  QTest::newRow("one byte every 4 s") << QStringList{QStringLiteral("trickle"), QStringLiteral("4"), U("জল")}
                                      << QStringLiteral(
                                             "Nothing to look up: the program that holds the selection does not "
                                             "answer.");
  QTest::newRow("200 MB") << QStringList{QStringLiteral("huge"), QStringLiteral("200")}
                          << QStringLiteral("Nothing to look up.");
  // Each letter takes 3 bytes in UTF-8, so pieces of 2 bytes cut through letters. The 3 pieces
  // must be joined before the text is decoded.
  QTest::newRow("in pieces of 2 bytes") << QStringList{QStringLiteral("text"), U("জল"), QStringLiteral("2")}
                                        << U("[ jol ]  water");
  QTest::newRow("at once") << QStringList{QStringLiteral("text"), U("খাতা")} << U("[ khata ]  notebook");
}

void InstanceTest::theSelectionIsReadWithinItsDeadlineAndLimit() {
  QFETCH(QStringList, owner);
  QFETCH(QString, entry);
  WorkingFolder dir(kFourWords);
  Copy copy;
  Owner selection(owner);
  // Waiting for the popup to exist keeps the time of making it out of the measurement that
  // follows.
  QTRY_VERIFY(copy.copy.popup());  // made while the program waits for input
  QElapsedTimer timer;
  timer.start();
  copy.copy.handle({InstanceRequest::Kind::Popup, {}, {}});
  QTRY_VERIFY_WITH_TIMEOUT(copy.copy.popup()->isVisible(), 1500);
  // Compared at once, without retrying: the popup has to come up with its final text, not with one
  // that is filled in later.
  QCOMPARE(EntryText(copy.copy.popup()), entry);
  QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
}

// Has its own main because the runtime folder must be set before the first socket path is worked
// out. The programs started by the tests inherit the variable and so arrive at the same path.
// `runtime` is declared first and therefore outlives the application and the tests.
int main(int argc, char** argv) {
  // A runtime folder of this test's own, for the sockets.
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QApplication app(argc, argv);
  InstanceTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "InstanceTest.moc"
