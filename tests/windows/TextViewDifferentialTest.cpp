// The description box against a QPlainTextEdit: the same random key and
// mouse sequences (fixed seeds) go to both, side by side, and after every
// step their text, selection and caret must agree, and on X11 what they
// offered as the primary selection. Run on a small entry (the box's editor)
// and on a large search result (its own view over lines), on the offscreen
// platform and on X11 under Xvfb.
#include <memory>
#include <random>
#include <string_view>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "tests/support/ListLines.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::textview;

using quillmere::testing::ListLines;

namespace {

// A search result: numbered entries in Bengali and English, some wrapping.
QStringList resultLines(int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) {
    QString line = QString::number(i + 1) + QString::fromUtf8(". কলম pen");
    if (i % 25 == 0) line += QString::fromUtf8(" and a long description, আমি তোমাকে ভালোবাসি, that wraps at the width");
    if (i % 7 == 3) line += QStringLiteral(" #### (a-b) x");
    out += line;
  }
  return out;
}

struct Step {
  const char* name;
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  const char* typed = nullptr;  // UTF-8 text typed a character at a time
  int clicks = 0;               // a click, double or triple click near the caret (with `mods`)
};

// The steps a sequence draws from.
const Step kSteps[] = {
    {"type Latin", Qt::Key_unknown, Qt::NoModifier, "word "},
    {"type Bengali", Qt::Key_unknown, Qt::NoModifier, "ক্ষমা "},
    {"type Bengali letter", Qt::Key_unknown, Qt::NoModifier, "আ"},
    {"Return", Qt::Key_Return},
    {"Delete", Qt::Key_Delete},
    {"BackSpace", Qt::Key_Backspace},
    {"Ctrl+BackSpace", Qt::Key_Backspace, Qt::ControlModifier},
    {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
    {"Left", Qt::Key_Left},
    {"Right", Qt::Key_Right},
    {"Up", Qt::Key_Up},
    {"Down", Qt::Key_Down},
    {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
    {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
    {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
    {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier},
    {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
    {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier},
    {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
    {"Ctrl+Shift+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
    {"Home", Qt::Key_Home},
    {"End", Qt::Key_End},
    {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},
    {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
    {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
    {"Ctrl+Shift+Home", Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier},
    {"Ctrl+Shift+End", Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
    {"PageUp", Qt::Key_PageUp},
    {"PageDown", Qt::Key_PageDown},
    {"Shift+PageDown", Qt::Key_PageDown, Qt::ShiftModifier},
    {"Ctrl+PageUp", Qt::Key_PageUp, Qt::ControlModifier},
    {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier},
    {"Shift+click", Qt::Key_unknown, Qt::ShiftModifier, nullptr, 1},
    {"double click", Qt::Key_unknown, Qt::NoModifier, nullptr, 2},
    {"triple click", Qt::Key_unknown, Qt::NoModifier, nullptr, 3},
    {"Ctrl+U", Qt::Key_U, Qt::ControlModifier},
    {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
    {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
    {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
    {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
    {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier},
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
    {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier},
    {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
};

// Steps after which the box may differ from QPlainTextEdit on purpose; a
// sequence ends at the first such difference, or, for a step whose
// difference shows only in later steps, right after it.
struct Intended {
  const char* step;
  const char* reason;
  bool later = false;
  const char* after = nullptr;  // only once this step came before in the sequence
};
const Intended kIntended[] = {
    {"PageDown",
     "a page is the rows that fill the viewport; QPlainTextEdit counts blocks it has not laid out as one row"},
    {"PageUp", "as PageDown"},
    {"Shift+PageDown", "as PageDown"},
    {"Ctrl+Z",
     "the caret goes to the end of the undone change; QTextDocument's goes where its last command ended. And a "
     "Ctrl+Z undoes one edit: QTextDocument keeps a second Return as two undo steps, one of them changing nothing "
     "seen, so that Return, Return, Ctrl+Z, Ctrl+Z leaves it a line break"},
    {"Ctrl+Y", "as Ctrl+Z"},
    {"Ctrl+Shift+Z", "as Ctrl+Z"},
    {"Shift+Up", "after an edit the box moves rows from the caret's x; QTextCursor keeps the x it had before"},
    {"Shift+Down", "as Shift+Up"},
    {"Up", "as Shift+Up"},
    {"Down", "as Shift+Up"},
    {"Shift+Return",
     "the box breaks the line as Return does, since it keeps lines, not QTextDocument's line separators inside a "
     "paragraph: Ctrl+BackSpace after it takes the break alone, and a triple click selects one of the two lines",
     true},
    {"Shift+click",
     "QPlainTextEdit extends a Shift+click word by word from the last double click, however many keys came since; "
     "the box extends it from the selection's anchor, as after any other click",
     false, "double click"},
    {"Shift+click", "as after a double click, line by line from the last triple click", false, "triple click"},
};

bool laterStep(const char* name) {
  for (const Intended& i : kIntended)
    if (i.later && std::string_view(name) == i.step) return true;
  return false;
}

const Intended* intended(const QStringList& done) {
  for (const Intended& i : kIntended)
    if (done.last() == QLatin1String(i.step) && (!i.after || done.contains(QLatin1String(i.after)))) return &i;
  return nullptr;
}

// Text, anchor and caret of either box, offsets in the text with "\n" line breaks.
struct State {
  QString text;
  int anchor = 0;
  int caret = 0;
  QString offered;  // what the step offered as the X11 primary selection
  bool operator==(const State&) const = default;
};

// The box tells assistive tools offsets in its first 64 Ki characters only.
constexpr int kOffsetLimit = 64 * 1024;

State stateOf(const QPlainTextEdit& edit) {
  return {edit.toPlainText(),
          std::min(edit.textCursor().anchor(), kOffsetLimit),
          std::min(edit.textCursor().position(), kOffsetLimit),
          {}};
}

State stateOf(TextView& view) {
  QAccessibleTextInterface* a = QAccessible::queryAccessibleInterface(&view)->textInterface();
  int start = 0, end = 0;
  a->selection(0, &start, &end);
  const int caret = a->cursorPosition();
  const int anchor = start == end ? caret : (caret == start ? end : start);
  QString text = view.text();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return {text, anchor, caret, {}};
}

QString describe(const State& s) {
  return QStringLiteral("anchor %1 caret %2, text length %3, offered \"%4\"")
      .arg(s.anchor)
      .arg(s.caret)
      .arg(s.text.size())
      .arg(s.offered.left(40));
}

QWidget* viewportOf(QWidget* inner) { return static_cast<QAbstractScrollArea*>(inner)->viewport(); }

// A point in `inner`'s viewport at text offset `offset`, from a screen rectangle.
QPoint pointAt(QWidget* inner, QRect screenRect) { return viewportOf(inner)->mapFromGlobal(screenRect.center()); }

void send(QWidget* target, const Step& step, QPoint click) {
  if (step.typed) {
    for (const QChar c : QString::fromUtf8(step.typed))
      QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
  } else if (step.clicks == 1) {
    QTest::mouseClick(viewportOf(target), Qt::LeftButton, step.mods, click);
  } else if (step.clicks >= 2) {
    QTest::mouseDClick(viewportOf(target), Qt::LeftButton, step.mods, click);
    if (step.clicks == 3) QTest::mouseClick(viewportOf(target), Qt::LeftButton, step.mods, click);
  } else {
    QTest::keyClick(target, step.key, step.mods);
  }
}

}  // namespace

class TextViewDifferentialTest : public QObject {
  Q_OBJECT

 private slots:
  void sameAsPlainTextEdit_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("lazy");
    QTest::addColumn<int>("sequences");
    // On X11 (its key bindings, its primary selection) fewer: each step
    // waits for the X server there.
    const int sequences = QGuiApplication::platformName() == QLatin1String("xcb") ? 10 : 30;
    QTest::newRow("small entry") << QStringList{QString::fromUtf8("কলম [ kolom ]  pen, a writing tool")} << false
                                 << sequences;
    QTest::newRow("large search result") << resultLines(2100) << true << sequences;
  }
  void sameAsPlainTextEdit() {
    QFETCH(QStringList, lines);
    QFETCH(bool, lazy);
    QFETCH(int, sequences);
    constexpr int kSteps_ = 60;
    for (int seed = 1; seed <= sequences; ++seed) {
      TextView view;
      QPlainTextEdit peer;
      for (QWidget* w : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&peer)}) {
        w->resize(360, 240);
        w->show();
      }
      peer.move(400, 0);
      view.setLines(std::make_shared<ListLines>(lines));
      peer.setPlainText(lines.join(u'\n') + u'\n');
      QCOMPARE(view.isLazy(), lazy);
      QVERIFY(QTest::qWaitForWindowExposed(&view) && QTest::qWaitForWindowExposed(&peer));
      QWidget* inner = view.focusProxy();
      QGuiApplication::clipboard()->setText(QString::fromUtf8("clip ক\nboard"));
      std::mt19937 random(seed);
      QStringList done;
      for (int i = 0; i < kSteps_; ++i) {
        // A step that ends the comparison comes a quarter as often as the others.
        const Step* drawn = &kSteps[random() % std::size(kSteps)];
        if (laterStep(drawn->name) && random() % 4 != 0) drawn = &kSteps[random() % std::size(kSteps)];
        const Step& step = *drawn;
        QPoint viewClick, peerClick;
        if (step.clicks) {
          // A place near the caret, on its line.
          QTextCursor c = peer.textCursor();
          const int offset = int(random() % 17) - 8;
          c.setPosition(
              std::clamp(c.position() + offset, c.block().position(), c.block().position() + c.block().length() - 1));
          peerClick = peer.cursorRect(c).center();
          const QRect r = QAccessible::queryAccessibleInterface(&view)->textInterface()->characterRect(c.position());
          if (r.isEmpty()) continue;  // the caret is off screen: no place to click
          viewClick = pointAt(inner, r);
        }
        // What each offers as the X11 selection (where there is one), from a
        // mark put there before its step.
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString mark = QStringLiteral("(nothing offered)");
        const auto offered = [&](QWidget* target, QPoint click) {
          if (!clipboard->supportsSelection()) return QString();
          clipboard->setText(mark, QClipboard::Selection);
          send(target, step, click);
          return clipboard->text(QClipboard::Selection);
        };
        State want, got;
        want.offered = offered(&peer, peerClick);
        if (!clipboard->supportsSelection()) send(&peer, step, peerClick);
        got.offered = offered(inner, viewClick);
        if (!clipboard->supportsSelection()) send(inner, step, viewClick);
        done += QString::fromUtf8(step.name);
        const State peerState = stateOf(peer), viewState = stateOf(view);
        want = {peerState.text, peerState.anchor, peerState.caret, want.offered};
        got = {viewState.text, viewState.anchor, viewState.caret, got.offered};
        if (const Intended* i = intended(done); i && i->later && got == want) {
          qInfo("seed %d: the rest may differ after %s (%s)", seed, i->step, i->reason);
          break;
        }
        if (got != want) {
          const QString where = QStringLiteral("seed %1 after %2: box %3, QPlainTextEdit %4")
                                    .arg(seed)
                                    .arg(done.join(u", "), describe(got), describe(want));
          if (const Intended* i = intended(done)) {
            qInfo("seed %d: intended difference after %s (%s)", seed, i->step, i->reason);
            break;
          }
          QVERIFY2(got.text == want.text, qPrintable(where));
          QVERIFY2(false, qPrintable(where));
        }
      }
    }
  }
};

QTEST_MAIN(TextViewDifferentialTest)
#include "TextViewDifferentialTest.moc"
