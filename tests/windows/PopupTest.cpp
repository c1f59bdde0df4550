// The selection popup as a reader meets it, on X11 under Xvfb: a headword of
// a dictionary whose lines are out of order, and a popup started where there
// is no dictionary (a real start of the program, answered as a user does).
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/WindowTest.h"
#include "windows/LookupPopup.h"
#include "windows/MainWindow.h"
#include "windows/NoDictionary.h"
#include "windows/RunningCopy.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

using quillmere::testing::Answered;
using quillmere::testing::WhenModal;
using quillmere::testing::WorkingFolder;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Lines as hand edits and appends leave them: জল, its last line, after
// headwords that begin with it; কলম between others.
std::string Unsorted() {
  std::string data =
      "জলালে [ jolale ]  watered\r\n"
      "বই [ boi ]  book\r\n"
      "জলা [ jola ]  marsh\r\n"
      "কলমদানি [ kolomdani ]  pen stand\r\n"
      "খাতা [ khata ]  notebook\r\n"
      "কলম [ kolom ]  pen\r\n"
      "সকাল [ shokal ]  morning\r\n";
  for (int i = 0; i < 2000; ++i) data += "জলজ" + std::to_string(i) + " [ jolojo ]  aquatic\r\n";
  return data + "জল [ jol ]  water\r\n";
}

// xclip holding `bytes` as the primary selection until this goes.
class Selection {
 public:
  explicit Selection(const QByteArray& bytes) {
    xclip_.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                           QStringLiteral("-quiet"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    QVERIFY(xclip_.waitForStarted());
    xclip_.write(bytes);
    xclip_.closeWriteChannel();
    QVERIFY(QTest::qWaitFor(
        [&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == QString::fromUtf8(bytes); }, 5000));
  }
  ~Selection() {
    xclip_.kill();
    xclip_.waitForFinished();
  }

 private:
  QProcess xclip_;
};

// Asks the mapped windows of process `pid` to close, as a window manager's
// close button does; gives how many were asked.
int CloseWindowsOf(qint64 pid) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 0;
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  };
  const xcb_atom_t wmPid = atom("_NET_WM_PID"), protocols = atom("WM_PROTOCOLS"), del = atom("WM_DELETE_WINDOW");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  int asked = 0;
  for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
    const xcb_window_t w = xcb_query_tree_children(tree)[i];
    xcb_get_window_attributes_reply_t* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool his = p && xcb_get_property_value_length(p) == 4 &&
                     *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == static_cast<std::uint32_t>(pid);
    std::free(p);
    if (!mapped || !his) continue;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = protocols;
    ev.data.data32[0] = del;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    ++asked;
  }
  std::free(tree);
  xcb_flush(c);
  xcb_disconnect(c);
  return asked;
}

}  // namespace

class PopupTest : public QObject {
  Q_OBJECT

 private slots:
  void anUnsortedDictionarysHeadwordIsFoundWhereverItsLineStands_data();
  void anUnsortedDictionarysHeadwordIsFoundWhereverItsLineStands();
  void withNoDictionaryThePopupSaysWhereItLooked();
  void withNoDictionaryAStartedPopupEndsAfterItsMessage();
};

void PopupTest::anUnsortedDictionarysHeadwordIsFoundWhereverItsLineStands_data() {
  QTest::addColumn<QString>("word");
  QTest::addColumn<QString>("headword");
  QTest::addColumn<QString>("entry");
  QTest::newRow("the last line") << U("জল") << U("জল") << U("[ jol ]  water");
  QTest::newRow("after one that begins with it") << U("কলম") << U("কলম") << U("[ kolom ]  pen");
  QTest::newRow("the first line") << U("জলালে") << U("জলালে") << U("[ jolale ]  watered");
  // What it is, and its base's entry.
  QTest::newRow("an inflected form") << U("সকালে") << U("সকালে: a form of সকাল") << U("[ shokal ]  morning");
}

void PopupTest::anUnsortedDictionarysHeadwordIsFoundWhereverItsLineStands() {
  QFETCH(QString, word);
  QFETCH(QString, headword);
  QFETCH(QString, entry);
  WorkingFolder dir(Unsorted());
  MainWindow window;
  RunningCopy copy(window, nullptr);
  Selection selection(word.toUtf8());
  QTRY_VERIFY(window.suggestionsReady());
  copy.handle({quillmere::handover::InstanceRequest::Kind::Popup, {}, {}});
  QTRY_VERIFY(copy.popup() && copy.popup()->isVisible());
  QCOMPARE(copy.popup()->findChild<QLabel*>(QStringLiteral("headwordLabel"))->text(), headword);
  QCOMPARE(copy.popup()->findChild<QLabel*>(QStringLiteral("entryLabel"))->text(), entry);
  QVERIFY(!copy.popup()->findChild<QListWidget*>(QStringLiteral("suggestionList"))->isVisible());
  copy.popup()->close();
  if (headword != word) return;

  // The main window's lookup from elsewhere (--lookup, the popup's Open).
  window.lookUp(word.toStdString());
  QCOMPARE(window.findChild<TextView*>(QStringLiteral("descriptionBox"))->text(), word + QStringLiteral(" ") + entry);
  const auto rows = window.findChild<QListView*>(QStringLiteral("wordList"))->selectionModel()->selectedIndexes();
  QVERIFY(!rows.isEmpty());
  QCOMPARE(rows.first().data().toString(), word);
}

void PopupTest::withNoDictionaryThePopupSaysWhereItLooked() {
  WorkingFolder dir;
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
  QPointer<QWidget> box;
  std::shared_ptr<Answered> seen = WhenModal([&](QWidget* modal) {
    box = modal;
    // Wide enough for its title and the path on one line.
    QVERIFY(modal->width() >= 400);
    QTest::keyClick(modal, Qt::Key_Return);
  });
  ShowNoDictionary();
  QVERIFY(seen->seen);
  QCOMPARE(seen->title, QStringLiteral("Quillmere"));
  QVERIFY2(seen->text.startsWith(QStringLiteral("Can't load data file.")), qPrintable(seen->text));
  QVERIFY2(seen->text.contains(dir.Path(QStringLiteral("0-Data.txt"))), qPrintable(seen->text));
  QVERIFY2(seen->text.contains(home.path() + QStringLiteral("/quillmere")), qPrintable(seen->text));
  QVERIFY(!HasDataFile());
  // A folder of that name is no dictionary either.
  QVERIFY(QDir(dir.Path({})).mkdir(QStringLiteral("0-Data.txt")));
  QVERIFY(!HasDataFile());
}

void PopupTest::withNoDictionaryAStartedPopupEndsAfterItsMessage() {
  WorkingFolder dir;
  Selection selection(U("জল").toUtf8());
  QProcess popup;
  popup.setWorkingDirectory(QDir::currentPath());
  popup.start(QStringLiteral(QUILLMERE_PROGRAM), {QStringLiteral("--popup")});
  QVERIFY(popup.waitForStarted());
  // It names the file it looked for, and waits for the user.
  QByteArray said;
  QTRY_VERIFY_WITH_TIMEOUT((said += popup.readAllStandardError()).contains(dir.Path(QStringLiteral("0-Data.txt")).toUtf8()),
                           10'000);
  int asked = 0;
  QTRY_VERIFY_WITH_TIMEOUT((asked += CloseWindowsOf(popup.processId())) > 0, 10'000);
  // Then it ends: no dictionary stays running.
  QVERIFY(popup.waitForFinished(10'000));
  QCOMPARE(popup.exitStatus(), QProcess::NormalExit);
  QCOMPARE(popup.exitCode(), 1);
}

int main(int argc, char** argv) {
  // A runtime folder of this test's own, for the sockets.
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QApplication app(argc, argv);
  PopupTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PopupTest.moc"
