// Every paste path of every text box, with a clipboard that no program owns,
// on the X11 platform under Xvfb: nothing is pasted, and the program goes on
// with its batch of new words.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include "tests/support/WindowTest.h"
#include "windows/MainWindow.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

using quillmere::testing::WorkingFolder;

namespace {

// Checks pasting with two processes of this same executable. Before each row, init starts it again
// with the argument below; that child takes the clipboard and the selection and exits, and init
// waits until both offer no formats. The test then opens the main window and its add-word window,
// and for each text box notes the text, focuses the box, pastes and compares. focus has to run
// before paste, which acts on whatever widget holds the keyboard focus.
constexpr char kOwnClipboard[] = "--own-clipboard-and-quit";

const char kData[] =
    "কলম [ kolom ]  pen\r\n"
    "খাতা [ khata ]  notebook\r\n";

// A result too large to go straight into an editor.
class ManyLines : public LineSource {
 public:
  std::size_t count() const override { return 100'000; }
  QString line(std::size_t i) const override { return QString::number(i) + QStringLiteral(" e entry"); }
};

// The helper process: takes the clipboard and the selection, then quits, so
// that nobody owns them.
int ownClipboardAndQuit(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("gone"));
  clipboard->setText(QStringLiteral("gone"), QClipboard::Selection);
  // Ownership arrives through events, so they are processed until both are held. The result
  // becomes the exit code that init checks: 0 when both were taken, 1 on timeout.
  return QTest::qWaitFor([clipboard] { return clipboard->ownsClipboard() && clipboard->ownsSelection(); }) ? 0 : 1;
}

// The box must be one of these three types, as the last cast is not checked for null.
QString textOf(QWidget* box) {
  if (auto* view = qobject_cast<TextView*>(box)) return view->text();
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
  return qobject_cast<QPlainTextEdit*>(box)->toPlainText();
}

// Brings a box on screen (its tab, its window) and gives it the keyboard focus.
void focus(QWidget* box) {
  // A tab page sits in the tab widget's internal stack, so the tab widget is the page's
  // grandparent. The walk goes on to the top, which also brings nested tabs forward.
  for (QWidget* w = box; w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        tabs && tabs->indexOf(w) >= 0)
      tabs->setCurrentWidget(w);
  }
  box->window()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(box->window()));
  box->setFocus(Qt::OtherFocusReason);
  QTRY_VERIFY(box->hasFocus());
}

// Pastes into the focused widget the given way.
void paste(const QString& how) {
  QWidget* target = QApplication::focusWidget();
  QVERIFY(target);
  auto* area = qobject_cast<QAbstractScrollArea*>(target);
  // Scroll areas take mouse and drop events on their viewport, while keys go to the focused widget
  // itself.
  QWidget* surface = area ? area->viewport() : target;
  const QPoint point(10, 10);
  if (how == QLatin1String("ctrl+v")) {
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
  } else if (how == QLatin1String("shift+insert")) {
    QTest::keyClick(target, Qt::Key_Insert, Qt::ShiftModifier);
  } else if (how == QLatin1String("middle click")) {
    QTest::mouseClick(surface, Qt::MiddleButton, Qt::NoModifier, point);
  } else if (how == QLatin1String("menu")) {
    QMenu* menu = nullptr;
    // With a TextView the focus lies in a child widget, so the view is found as the parent of the
    // target.
    if (auto* view = qobject_cast<TextView*>(target->parentWidget()))
      menu = view->createStandardContextMenu(point);
    else if (auto* line = qobject_cast<QLineEdit*>(target))
      menu = line->createStandardContextMenu();
    else
      menu = qobject_cast<QPlainTextEdit*>(target)->createStandardContextMenu(point);
    // The caller owns a standard context menu; this deletes it when the branch ends, after the
    // action has run.
    const std::unique_ptr<QMenu> owned(menu);
    // A missing or disabled paste action counts as pasting nothing, and the text is still
    // compared.
    if (auto* action = menu->findChild<QAction*>(QStringLiteral("edit-paste")); action && action->isEnabled())
      action->trigger();
  } else if (how == QLatin1String("drop")) {
    // Data without formats, like the abandoned clipboard. sendEvent returns only after delivery,
    // so these stack objects outlive their use.
    QMimeData empty;
    QDragEnterEvent enter(point, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &enter);
    QDropEvent drop(point, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &drop);
  }
}

}  // namespace

// Qt Test calls init before and cleanup after every data row, so each way of pasting starts with a
// newly abandoned clipboard.
class PasteTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kOwnClipboard)});
    QVERIFY(owner.waitForFinished(20'000));
    QCOMPARE(owner.exitCode(), 0);
    // What Qt 6.4's text edits crash on: a clipboard that offers no format.
    for (const auto mode : {QClipboard::Clipboard, QClipboard::Selection})
      QTRY_VERIFY(QGuiApplication::clipboard()->mimeData(mode)->formats().isEmpty());
  }

  // An Add New Word window left open by a failure goes with its batch.
  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String("AddWordWindow")) w->close();
    }
    // A deferred deletion otherwise waits for an event loop; carrying it out here keeps an old
    // window out of the next row's search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void pastingNothingChangesNothing_data() {
    QTest::addColumn<QString>("how");
    // Each name is both the row's title and the value paste compares. A new one needs its own
    // branch there, or the row passes without pasting.
    for (const char* how : {"ctrl+v", "shift+insert", "middle click", "menu", "drop"})
      QTest::newRow(how) << QString::fromLatin1(how);
  }
  void pastingNothingChangesNothing() {
    QFETCH(QString, how);
    WorkingFolder dir(kData);
    MainWindow main;
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
    // Becomes null when the window is destroyed, which the end of the test waits for.
    QPointer<QWidget> form2;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String("AddWordWindow")) form2 = w;
    }
    QVERIFY(form2);
    const auto in1 = [&main](const char* name) { return main.findChild<QWidget*>(QString::fromLatin1(name)); };
    const auto in2 = [&form2](const char* name) { return form2->findChild<QWidget*>(QString::fromLatin1(name)); };
    qobject_cast<QLineEdit*>(in2("headwordEdit"))->setText(QString::fromUtf8("জল"));
    qobject_cast<QLineEdit*>(in2("pronunciationEdit"))->setText(QStringLiteral("jol"));
    qobject_cast<QPlainTextEdit*>(in2("descriptionEdit"))->setPlainText(QStringLiteral("water"));
    QTest::mouseClick(form2->findChild<QAbstractButton*>(QStringLiteral("addButton")), Qt::LeftButton);
    auto* status = form2->findChild<PanelStatusBar*>(QStringLiteral("statusBar"));
    QCOMPARE(status->panelText(0), QStringLiteral("1 word(s) added."));

    auto* description = qobject_cast<TextView*>(in1("descriptionBox"));
    QWidget* boxes[] = {in1("searchBox"),    in1("descriptionSearchBox"), description,           in1("aboutText"),
                        in2("headwordEdit"), in2("pronunciationEdit"),    in2("descriptionEdit")};
    // The first pass covers all seven boxes with their ordinary text; the second covers only the
    // description box, now holding 100,000 lines. That makes eight pastes a row.
    for (const bool large : {false, true}) {
      if (large) description->setLines(std::make_shared<ManyLines>());
      for (QWidget* box : boxes) {
        QVERIFY(box);
        if (large && box != description) continue;
        // Taken before focusing, so a change made by gaining the focus fails too.
        const QString before = textOf(box);
        focus(box);
        paste(how);
        QVERIFY2(textOf(box) == before, qPrintable(box->objectName()));
      }
    }

    // The batch is still there: Ok writes its word.
    QTest::mouseClick(form2->findChild<QAbstractButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QTRY_VERIFY(!form2);
    QVERIFY(dir.Read().contains("জল [ jol ]  water\r\n"));
  }
};

int main(int argc, char** argv) {
  // Handled before the QApplication and qExec, since the helper makes its own application object
  // and Qt Test would reject the unknown option.
  if (argc == 2 && qstrcmp(argv[1], kOwnClipboard) == 0) return ownClipboardAndQuit(argc, argv);
  QApplication app(argc, argv);
  PasteTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PasteTest.moc"
