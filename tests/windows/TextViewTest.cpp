/*
 * Drives the description box with key, mouse and wheel events on generated texts and judges it by
 * its text, the clipboard, the scroll bar, painted pixels and the accessible interface. Several
 * tests run one check on both forms of the box, the plain editor and the lazy one, told apart by
 * isLazy(). Helper functions turn a row and a pixel offset into a viewport point, and key presses
 * go to whichever widget has the focus, so a window must be active before keys are sent. Data
 * functions name their steps as words, which the test functions then play in order.
 */
#include <memory>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "tests/support/ListLines.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::textview;

using quillmere::testing::ListLines;

namespace {

// Only usable with a source that makes its lines on demand, as NumberedLines does; a list of this
// many strings would be slow to build and hold.
constexpr std::size_t kHuge = 5'000'000;
constexpr std::size_t kLazy = 3000;  // more lines than go straight into the editor

// Line i begins with its number, so a double-click there selects it.
class NumberedLines : public LineSource {
 public:
  // Holds nothing but the count, so a source of millions of lines costs no more than one of two.
  explicit NumberedLines(std::size_t count) : count_(count) {}
  std::size_t count() const override { return count_; }
  QString line(std::size_t i) const override { return QString::number(i) + QStringLiteral(" alpha beta gamma"); }

 private:
  std::size_t count_;
};

// The separator also follows the last line: lines "a" and "b" with CR LF give "a\r\nb\r\n", which
// is the form text() is expected to return after setLines().
QString joined(const LineSource& lines, QStringView separator) {
  QString out;
  for (std::size_t i = 0; i < lines.count(); ++i) {
    out += lines.line(i);
    out += separator;
  }
  return out;
}

QStringList numbered(std::size_t count) {
  QStringList out;
  for (std::size_t i = 0; i < count; ++i) out += NumberedLines(count).line(i);
  return out;
}

// The inner widget showing the text.
QAbstractScrollArea* inner(TextView& view) {
  // A visible area is picked because there may be more than one scroll area below the view.
  // Visibility depends on the parents too, so the view must already be shown; otherwise the result
  // is null, and callers use it unchecked.
  for (auto* area : view.findChildren<QAbstractScrollArea*>()) {
    if (area->isVisible()) return area;
  }
  return nullptr;
}

// Kept fractional so that the error does not grow with the row number when at() multiplies it.
qreal rowHeight(const TextView& view) { return QFontMetricsF(view.font()).height(); }

// A point in the inner viewport: x pixels into text row `row` (counted from the top of the view).
// The text is inset by a QTextDocument's margin, as in a QPlainTextEdit.
QPoint at(const TextView& view, qreal x, int row) {
  const qreal margin = QTextDocument().documentMargin();
  // Half a row is added to hit the middle of the row, away from its neighbours. With a margin of 4
  // and rows 16 high, x = 10 in row 1 gives (14, 28). An x of -2 falls in the margin left of the
  // text, which the tests use to reach column 0.
  return QPointF(margin + x, margin + (row + 0.5) * rowHeight(view)).toPoint();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Asking for the focus widget each time, rather than naming one, also tests that the view hands
  // the focus to the right inner widget. It is null while no window is active, and a failed check
  // leaves only this helper, not the calling test.
  QWidget* focus = QApplication::focusWidget();
  QVERIFY(focus);
  QTest::keyClick(focus, key, modifiers);
}

// Double-clicks the number at the start of the top row and reads it back by copying.
long long topLineNumber(TextView& view) {
  // Two pixels in is inside the first digit, and a double click takes the whole number as a word.
  // This moves the caret and replaces both the selection and the clipboard, so call it after the
  // steps being tested.
  QTest::mouseDClick(inner(view)->viewport(), Qt::LeftButton, Qt::NoModifier, at(view, 2, 0));
  // Cleared first, so that a copy that does nothing reads as an empty string and ends in -1, which
  // is below every range the test allows, instead of returning an older number.
  QGuiApplication::clipboard()->clear();
  press(Qt::Key_C, Qt::ControlModifier);
  bool ok = false;
  const long long n = QGuiApplication::clipboard()->text().toLongLong(&ok);
  return ok ? n : -1;
}

// The bounding box of the pixels drawn in the given colour, inside the frame.
QRect inkBox(const QImage& image, QColor ink) {
  QRect box;
  // Three pixels on each side are left out so that a dark frame does not count as text.
  for (int y = 3; y < image.height() - 3; ++y) {
    for (int x = 3; x < image.width() - 3; ++x) {
      // Only exact matches count; the blended pixels at the edges of smoothed letters are left
      // out, so the box can be slightly smaller than the glyphs. It stays empty when nothing
      // matches.
      if (image.pixelColor(x, y) == ink) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Fixes both colours, so that pixel checks do not depend on the desktop's theme; inkBox() is then
// asked for the black used here.
QPalette plainPalette(QColor base) {
  QPalette p = QApplication::palette();
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::Text, Qt::black);
  return p;
}

}  // namespace

class TextViewTest : public QObject {
  Q_OBJECT

 private:
  // Held by the fixture rather than by each test, so that a test left early by a failed check
  // still has its view destroyed in cleanup().
  std::unique_ptr<TextView> view_;

  // Shows a new view as an active window with the keyboard focus.
  bool show(int width = 400, int height = 300) {
    // Replaces the view of an earlier call, so a test that calls this twice starts its second pass
    // without the first one's text, caret or undo history.
    view_ = std::make_unique<TextView>();
    view_->resize(width, height);
    view_->show();
    view_->activateWindow();
    view_->setFocus();
    // False if the window does not become active in time. Callers must check it, since without an
    // active window there is no focus widget for press().
    return QTest::qWaitForWindowActive(view_.get());
  }

 private slots:
  // Qt Test runs this after each data row as well as after each plain test, so no view is carried
  // from one row to the next.
  void cleanup() { view_.reset(); }

  void textRoundTrip_data() {
    QTest::addColumn<bool>("asLines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("lazy");
    // After typing Z at the start every line break reads CR LF.
    QTest::addColumn<QString>("typedZ");
    // Mixes CR LF, a lone LF and a lone CR, plus a tab. The text must come back unchanged while it
    // is unedited; the first edit turns all four breaks into CR LF.
    const QString bengali = QString::fromUtf8("আমি\r\nI\nme\r\n\tক্ষ\r");
    QTest::newRow("setText keeps the text exactly")
        << false << bengali << QStringList() << bengali << false << QString::fromUtf8("Zআমি\r\nI\r\nme\r\n\tক্ষ\r\n");
    QTest::newRow("setText empty") << false << QString() << QStringList() << QString() << false << QStringLiteral("Z");
    QTest::newRow("setLines ends every line with CR LF")
        << true << QString() << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a\r\nb\r\n")
        << false << QStringLiteral("Za\r\nb\r\n");
    QTest::newRow("setLines one empty line")
        << true << QString() << QStringList{QString()} << QStringLiteral("\r\n") << false << QStringLiteral("Z\r\n");
    QTest::newRow("setLines no lines") << true << QString() << QStringList() << QString() << false
                                       << QStringLiteral("Z");
    const QStringList many = numbered(kLazy);
    const QString manyText = joined(ListLines(many), u"\r\n");
    QTest::newRow("setLines many lines is lazy") << true << QString() << many << manyText << true << u'Z' + manyText;
    // 500 lines of 300 letters make 150,000 characters: far fewer lines than kLazy, yet still
    // expected to be lazy, so the length of the text counts as well as the number of lines.
    const QStringList wide(500, QString(300, u'w'));
    const QString wideText = joined(ListLines(wide), u"\r\n");
    QTest::newRow("setLines few but long lines is lazy")
        << true << QString() << wide << wideText << true << u'Z' + wideText;
  }
  void textRoundTrip() {
    QFETCH(bool, asLines);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QFETCH(bool, lazy);
    QFETCH(QString, typedZ);
    TextView view;
    // Puts something there to be replaced; otherwise the rows with an empty result would also pass
    // if the call did nothing.
    view.setText(QStringLiteral("old"));
    if (asLines)
      view.setLines(std::make_shared<ListLines>(lines));
    else
      view.setText(text);
    QCOMPARE(view.text(), expected);
    QCOMPARE(view.isLazy(), lazy);
    // Sent to the focus proxy directly because this view is never shown. The Z must land before
    // the first character, which also checks that a newly set text has its caret at the start.
    QTest::keyClick(view.focusProxy(), 'Z');
    QCOMPARE(view.text(), typedZ);
    // An edit must not switch a lazy text to the editor or the reverse; only the clear() that
    // follows ends the lazy form.
    QCOMPARE(view.isLazy(), lazy);
    view.clear();
    QCOMPARE(view.text(), QString());
    QVERIFY(!view.isLazy());
  }

  // A huge text: only what is on screen is laid out; every way of scrolling lands on the right line.
  void hugeTextScrolls_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<long long>("minTop");
    QTest::addColumn<long long>("maxTop");
    // Lines count from 0, so the last is 4,999,999. Where the result depends on how many rows the
    // font fits in the box, the rows give a range: after Ctrl+End the top line may be 4,999,959 to
    // 4,999,994.
    const long long last = kHuge - 1;
    QTest::newRow("starts at the first line") << QString() << 0LL << 0LL;
    QTest::newRow("Ctrl+End shows the last lines") << QStringLiteral("ctrl+end") << last - 40 << last - 5;
    QTest::newRow("Ctrl+End then Ctrl+Home") << QStringLiteral("ctrl+end ctrl+home") << 0LL << 0LL;
    QTest::newRow("PageDown scrolls a page") << QStringLiteral("pagedown") << 5LL << 30LL;
    QTest::newRow("PageDown then PageUp") << QStringLiteral("pagedown pageup") << 0LL << 0LL;
    QTest::newRow("Down past the bottom row") << QStringLiteral("down*30") << 1LL << 25LL;
    QTest::newRow("wheel scrolls three lines") << QStringLiteral("wheel") << 3LL << 3LL;
    QTest::newRow("scroll bar to the middle") << QStringLiteral("bar") << 2'500'000LL << 2'500'000LL;
  }
  void hugeTextScrolls() {
    QFETCH(QString, how);
    QFETCH(long long, minTop);
    QFETCH(long long, maxTop);
    QVERIFY(show());
    TextView& view = *view_;
    view.setLines(std::make_shared<NumberedLines>(kHuge));
    QVERIFY(view.isLazy());
    // Paints the whole widget once, so the text has been laid out before the scroll bars are
    // examined.
    QVERIFY(!view.grab().isNull());
    QAbstractScrollArea* area = inner(view);
    QVERIFY(area->verticalScrollBar()->isVisible());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    // Empty parts are skipped so that the row with no steps runs the loop zero times.
    for (const QString& step : how.split(u' ', Qt::SkipEmptyParts)) {
      if (step == QLatin1String("ctrl+end")) press(Qt::Key_End, Qt::ControlModifier);
      if (step == QLatin1String("ctrl+home")) press(Qt::Key_Home, Qt::ControlModifier);
      if (step == QLatin1String("pagedown")) press(Qt::Key_PageDown);
      if (step == QLatin1String("pageup")) press(Qt::Key_PageUp);
      if (step == QLatin1String("down*30")) {
        for (int i = 0; i < 30; ++i) press(Qt::Key_Down);
      }
      if (step == QLatin1String("bar")) area->verticalScrollBar()->setValue(2'500'000);
      if (step == QLatin1String("wheel")) {
        const QPoint p = at(view, 10, 1);
        // An angle of -120 is one notch of a wheel, turned down. The event is delivered
        // synchronously, so the view has scrolled by the time the top line is read.
        QWheelEvent wheel(p, area->viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
      }
    }
    const long long top = topLineNumber(view);
    QVERIFY2(top >= minTop && top <= maxTop, qPrintable(QString::number(top)));
    QCOMPARE(area->verticalScrollBar()->value(), int(top));
  }

  void copySelection_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    const NumberedLines lines(kLazy);
    // Copied text has LF breaks, while text() gives CR LF for the same lines, hence the different
    // separator from the other tests.
    const QString all = joined(lines, u"\n");
    QTest::newRow("Ctrl+A, Ctrl+C") << QStringLiteral("ctrl+a ctrl+c") << all;
    QTest::newRow("Ctrl+A, Ctrl+Insert") << QStringLiteral("ctrl+a ctrl+insert") << all;
    QTest::newRow("Ctrl+A, menu Copy") << QStringLiteral("ctrl+a menu") << all;
    QTest::newRow("drag over two lines") << QStringLiteral("drag ctrl+c")
                                         << lines.line(0) + u'\n' + lines.line(1).left(7);
    QTest::newRow("click, shift-click") << QStringLiteral("shift-click ctrl+c")
                                        << lines.line(0) + u'\n' + lines.line(1) + u'\n' + lines.line(2).left(7);
    QTest::newRow("double-click a word") << QStringLiteral("double-click ctrl+c") << QStringLiteral("beta");
    QTest::newRow("Shift+Down from a click") << QStringLiteral("click shift+down ctrl+c") << lines.line(0) + u'\n';
  }
  void copySelection() {
    QFETCH(QString, how);
    QFETCH(QString, expected);
    QVERIFY(show());
    TextView& view = *view_;
    view.setLines(std::make_shared<NumberedLines>(kLazy));
    QVERIFY(view.isLazy());
    QWidget* surface = inner(view)->viewport();
    const QFontMetricsF metrics(view.font());
    const qreal afterWord = metrics.horizontalAdvance(QStringLiteral("1 alpha"));
    // Matches no expected result, so a copy that leaves the clipboard alone fails.
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
    for (const QString& step : how.split(u' ')) {
      if (step == QLatin1String("ctrl+a")) press(Qt::Key_A, Qt::ControlModifier);
      if (step == QLatin1String("ctrl+c")) press(Qt::Key_C, Qt::ControlModifier);
      if (step == QLatin1String("ctrl+insert")) press(Qt::Key_Insert, Qt::ControlModifier);
      if (step == QLatin1String("shift+down")) press(Qt::Key_Down, Qt::ShiftModifier);
      if (step == QLatin1String("click")) QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at(view, -2, 0));
      if (step == QLatin1String("menu")) {
        // The caller owns the menu, so it is deleted here. Its action is found by object name,
        // which does not change with the language of the label.
        std::unique_ptr<QMenu> menu(view.createStandardContextMenu(QPoint(10, 10)));
        auto* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
      }
      if (step == QLatin1String("drag")) {
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, at(view, -2, 0));
        QTest::mouseMove(surface, at(view, afterWord, 1));
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, at(view, afterWord, 1));
      }
      if (step == QLatin1String("shift-click")) {
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at(view, -2, 0));
        QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, at(view, afterWord, 2));
      }
      if (step == QLatin1String("double-click")) {
        // The width up to "be" puts the click in the middle of "beta", clear of the spaces on both
        // sides, where a small error in the metrics could select something else.
        const qreal beta = metrics.horizontalAdvance(QStringLiteral("1 alpha be"));
        QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, at(view, beta, 1));
      }
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // The list must be exactly this one format, so an added HTML version of the selection fails
    // the test.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
    QVERIFY(view.isLazy());
  }

  // The editor copies plain text only too: no rich text made of the selection.
  void editorCopiesPlainText() {
    QVERIFY(show());
    view_->setText(QString::fromUtf8("শব্দ\r\nword"));
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("শব্দ\nword"));
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
  }

  // Edits of a lazy text give the text the editor gives for the same keys, and the text stays lazy.
  void editsAsTheEditor_data() {
    QTest::addColumn<QString>("steps");
    // Steps are split at spaces, so text after "type:" or "paste:" cannot contain one. A word that
    // is neither of these nor undo or redo is read as a key sequence, such as "Ctrl+Del".
    QTest::newRow("typing, then undo") << QStringLiteral("Down Right Right type:abc undo");
    QTest::newRow("undo twice, redo once") << QStringLiteral("Down type:abc Return type:d undo undo redo");
    QTest::newRow("Backspace and Delete across line breaks")
        << QStringLiteral("Down Down Backspace Backspace End Delete Delete");
    QTest::newRow("undo Backspace and Delete") << QStringLiteral("Down Down Backspace Backspace End Delete undo");
    QTest::newRow("word deletes") << QStringLiteral("Down Ctrl+Right Ctrl+Right Ctrl+Del Ctrl+Backspace");
    QTest::newRow("typing replaces a selection over lines")
        << QStringLiteral("Down Right Shift+Down Shift+Down Shift+Right type:Q");
    // The pasted text holds CR LF, LF and CR, so each kind of break has to be taken as one line
    // break in both forms.
    QTest::newRow("paste of several lines, then undo")
        << QStringLiteral("Down Right paste:one\r\ntwo\nthree\rfour Return paste:x undo");
    QTest::newRow("cut lines, paste them at the end")
        << QStringLiteral("Shift+Down Shift+Down Ctrl+X Ctrl+End Ctrl+V type:z");
    QTest::newRow("undo of a cut") << QStringLiteral("Down Shift+Down Shift+End Ctrl+X undo");
    QTest::newRow("Shift+Enter breaks the line") << QStringLiteral("Down End Shift+Return type:x");
    QTest::newRow("typing after the last line") << QStringLiteral("Ctrl+End type:tail Return type:more Backspace");
    // The typed word is five code points: ক, ্, ষ, ম and া. Taking one at a time, two Backspaces
    // remove া and ম and leave ক্ষ; removing whole clusters would take more.
    QTest::newRow("Bengali, Backspace removes one code point")
        << QString::fromUtf8("Down type:ক্ষমা Backspace Backspace");
    // Three edits are followed by four undos, so the last can come when there is nothing left to
    // undo.
    QTest::newRow("undo everything") << QStringLiteral("Down type:a Return Delete undo undo undo undo");
  }
  void editsAsTheEditor() {
    QFETCH(QString, steps);
    // The same text that setLines() gives for these lines. Given through setText() it stays in the
    // editor despite its 3000 lines, which is what makes the comparison possible.
    const QString all = joined(NumberedLines(kLazy), u"\r\n");
    QString results[2];
    // The editor runs first and fills results[0], the reference; the lazy run fills results[1]. No
    // expected text is written out, so a row can be added with its steps alone.
    for (const bool lazy : {false, true}) {
      QVERIFY(show());
      TextView& view = *view_;
      if (lazy)
        view.setLines(std::make_shared<NumberedLines>(kLazy));
      else
        view.setText(all);
      QCOMPARE(view.isLazy(), lazy);
      for (const QString& step : steps.split(u' ')) {
        QWidget* focus = QApplication::focusWidget();
        if (step.startsWith(QLatin1String("type:"))) {
          // One key event per character, as a keyboard would send them, so that joining typed
          // letters into one undo step is tested too.
          for (const QChar c : step.mid(5))
            QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
        } else if (step.startsWith(QLatin1String("paste:"))) {
          QGuiApplication::clipboard()->setText(step.mid(6));
          QTest::keySequence(focus, QKeySequence::Paste);
        } else if (step == QLatin1String("undo")) {
          QTest::keySequence(focus, QKeySequence::Undo);
        } else if (step == QLatin1String("redo")) {
          QTest::keySequence(focus, QKeySequence::Redo);
        } else {
          QTest::keySequence(focus, QKeySequence::fromString(step));
        }
      }
      QCOMPARE(view.isLazy(), lazy);
      results[lazy] = view.text();
    }
    QCOMPARE(results[1], results[0]);
  }

  // The first edit of a lazy text applies at the clicked place, and the text stays lazy.
  void firstEditOfLazyText_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("clickCol");  // where line 1 is clicked
    QTest::addColumn<int>("removeBefore");
    QTest::addColumn<int>("removeAfter");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<bool>("readOnly");
    // 18 characters. A selection from column 7 to the end of the line therefore covers 11, and one
    // from column 0 covers all 18 but not the line break.
    const int line1 = int(NumberedLines(kLazy).line(1).size());
    QTest::newRow("typed letter") << QStringLiteral("X") << 0 << 0 << 0 << QStringLiteral("X") << false;
    QTest::newRow("typed letter after a word") << QStringLiteral("X") << 7 << 0 << 0 << QStringLiteral("X") << false;
    QTest::newRow("typed Bengali letter") << QString::fromUtf8("ক") << 0 << 0 << 0 << QString::fromUtf8("ক") << false;
    // At column 0 the character before the caret is the line break, which counts as two, CR and
    // LF, in text().
    QTest::newRow("Backspace joins with the line above")
        << QStringLiteral("backspace") << 0 << 2 << 0 << QString() << false;
    QTest::newRow("Delete") << QStringLiteral("delete") << 0 << 0 << 1 << QString() << false;
    QTest::newRow("Enter splits") << QStringLiteral("enter") << 7 << 0 << 0 << QStringLiteral("\r\n") << false;
    QTest::newRow("Ctrl+V pastes") << QStringLiteral("paste") << 0 << 0 << 0 << QStringLiteral("pasted") << false;
    QTest::newRow("typing replaces the selection")
        << QStringLiteral("shift+end X") << 7 << 0 << line1 - 7 << QStringLiteral("X") << false;
    QTest::newRow("menu Cut") << QStringLiteral("shift+end cut") << 0 << 0 << line1 << QString() << false;
    QTest::newRow("read-only ignores typing")
        << QStringLiteral("X backspace enter") << 0 << 0 << 0 << QString() << true;
  }
  void firstEditOfLazyText() {
    QFETCH(QString, how);
    QFETCH(int, clickCol);
    QFETCH(int, removeBefore);
    QFETCH(int, removeAfter);
    QFETCH(QString, inserted);
    QFETCH(bool, readOnly);
    QVERIFY(show());
    TextView& view = *view_;
    auto lines = std::make_shared<NumberedLines>(kLazy);
    view.setReadOnly(readOnly);
    view.setLines(lines);
    const QString before = view.text();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    // For column 0 the click goes into the margin; otherwise to the measured boundary after
    // `clickCol` characters, where the caret should settle.
    const qreal x = clickCol ? QFontMetricsF(view.font()).horizontalAdvance(lines->line(1).left(clickCol)) : -2;
    QTest::mouseClick(inner(view)->viewport(), Qt::LeftButton, Qt::NoModifier, at(view, x, 1));
    for (const QString& step : how.split(u' ')) {
      if (step == QLatin1String("backspace")) {
        press(Qt::Key_Backspace);
      } else if (step == QLatin1String("delete")) {
        press(Qt::Key_Delete);
      } else if (step == QLatin1String("enter")) {
        press(Qt::Key_Return);
      } else if (step == QLatin1String("paste")) {
        press(Qt::Key_V, Qt::ControlModifier);
      } else if (step == QLatin1String("shift+end")) {
        press(Qt::Key_End, Qt::ShiftModifier);
      } else if (step == QLatin1String("cut")) {
        std::unique_ptr<QMenu> menu(view.createStandardContextMenu(QPoint(10, 10)));
        menu->findChild<QAction*>(QStringLiteral("edit-cut"))->trigger();
      } else {
        // A step with no name of its own is typed as it stands, in a single key event, which
        // carries the Bengali letter without needing a key code for it.
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, step, Qt::NoModifier);
      }
    }
    const qsizetype at = lines->line(0).size() + 2 + clickCol;
    const QString expected = before.left(at - removeBefore) + inserted + before.mid(at + removeAfter);
    QCOMPARE(view.text(), expected);
    QVERIFY(view.isLazy());
    // The edit must not cost the view its focus, or the next key would go elsewhere.
    QVERIFY(view.hasFocus());
  }

  // A lazy text that fits the box at its full width, or just does not: the
  // scroll bar settles at once, and clicks and the wheel never show or hide
  // it again (a bar that did so forever hung the program).
  void scrollBarSettles() {
    QVERIFY(show(220, 40));
    TextView& view = *view_;
    view.setLines(std::make_shared<NumberedLines>(kLazy));
    QWidget* proxy = view.focusProxy();
    // Replacing everything with a short paste is how a short text is had in lazy form; given
    // directly it would go into the editor. The 108 characters wrap to a few rows, near the
    // heights tried below.
    press(Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("word কলম ").repeated(12));
    press(Qt::Key_V, Qt::ControlModifier);
    QScrollBar* bar = inner(view)->verticalScrollBar();
    int toggles = 0;
    struct Counter : QObject {
      int& n;
      explicit Counter(int& count) : n(count) {}
      // Returning false passes the event on, so counting does not change how the bar behaves.
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) ++n;
        return false;
      }
    } counter(toggles);
    bar->installEventFilter(&counter);
    int shown = 0;
    for (int height = 40; height <= 160; height += 3) {
      view.resize(220, height);
      QCoreApplication::processEvents();
      // Reset after the resize has been processed: the bar may appear or vanish because of the new
      // height, but not because of the clicks and wheel turns that follow.
      toggles = 0;
      for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(inner(view)->viewport(), Qt::LeftButton, Qt::NoModifier, at(view, 10 * i, i % 2));
        QWheelEvent wheel(at(view, 5, 0), QPoint(), QPoint(), QPoint(0, i % 2 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(inner(view)->viewport(), &wheel);
        QCoreApplication::processEvents();
      }
      QVERIFY2(toggles == 0, qPrintable(QStringLiteral("height %1: %2 toggles").arg(height).arg(toggles)));
      // Heights 40 to 160 in steps of 3 are 41 in all. The check at the end needs the bar at some
      // but not all of them; if the font or the pasted text changes, the range may have to move.
      shown += bar->isVisible();
      QVERIFY(view.isLazy());
      QCOMPARE(QApplication::focusWidget(), proxy);
    }
    // The range holds heights with and without the bar.
    QVERIFY2(shown > 0 && shown < 41, qPrintable(QString::number(shown) + u' ' + QString::number(view.text().size())));
  }

  void wrapsAtWidth_data() {
    QTest::addColumn<bool>("lazy");
    QTest::addColumn<bool>("wide");
    QTest::newRow("editor, wide line") << false << true;
    QTest::newRow("editor, short line") << false << false;
    QTest::newRow("lazy, wide line") << true << true;
    QTest::newRow("lazy, short line") << true << false;
  }
  void wrapsAtWidth() {
    QFETCH(bool, lazy);
    QFETCH(bool, wide);
    QVERIFY(show(200, 200));
    TextView& view = *view_;
    view.setPalette(plainPalette(Qt::white));
    const QString first = wide ? QStringLiteral("word ").repeated(30) : QStringLiteral("word");
    // The lines after the first are empty, so in the lazy case too the black pixels come from the
    // first line alone.
    QStringList lines(lazy ? int(kLazy) : 1);
    lines[0] = first;
    view.setLines(std::make_shared<ListLines>(lines));
    QCOMPARE(view.isLazy(), lazy);
    QVERIFY(!inner(view)->horizontalScrollBar()->isVisible());
    const QRect ink = inkBox(view.grab().toImage(), Qt::black);
    QVERIFY(!ink.isEmpty());
    // How far down the ink reaches, in row heights. Frame and margin are included, so a single row
    // can read a little over 1; the limit for it is therefore 1.5.
    const qreal rows = ink.bottom() / rowHeight(view);
    QVERIFY2(wide ? rows > 2 : rows < 1.5, qPrintable(QString::number(rows)));
    QVERIFY(ink.right() < view.width() - 3);
  }

  // Palette and font set on the parent reach the text, before and after a text is given.
  void inheritsPaletteAndFont_data() {
    QTest::addColumn<bool>("lazy");
    QTest::addColumn<bool>("styleFirst");
    QTest::newRow("editor") << false << true;
    QTest::newRow("editor, styled after the text") << false << false;
    QTest::newRow("lazy") << true << true;
    QTest::newRow("lazy, styled after the text") << true << false;
  }
  void inheritsPaletteAndFont() {
    QFETCH(bool, lazy);
    QFETCH(bool, styleFirst);
    QWidget window;
    auto* view = new TextView(&window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(400, 300);
    // An unusual colour, so that finding it in the picture cannot be due to a default palette.
    const QColor base(32, 96, 64);
    QFont big = window.font();
    // Large enough that a single capital H is taller than the 20 pixels required below.
    big.setPixelSize(40);
    const auto style = [&] {
      window.setPalette(plainPalette(base));
      window.setFont(big);
    };
    if (styleFirst) style();
    // One line goes into the editor and 3000 make the text lazy; the short "H" leaves the right
    // part of the box empty.
    view->setLines(std::make_shared<ListLines>(QStringList(lazy ? int(kLazy) : 1, QStringLiteral("H"))));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!styleFirst) style();
    const QImage image = view->grab().toImage();
    // The middle lies well to the right of the letters, so it shows plain background.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), base);
    const QRect ink = inkBox(image, Qt::black);
    QVERIFY2(ink.height() > 20, qPrintable(QString::number(ink.height())));
  }

  void tabMovesFocusOn_data() {
    QTest::addColumn<bool>("lazy");
    QTest::newRow("editor") << false;
    QTest::newRow("lazy") << true;
  }
  void tabMovesFocusOn() {
    QFETCH(bool, lazy);
    QWidget window;
    // Tab order follows the order in which the children are created, so the view has to be made
    // between the two line edits.
    auto* before = new QLineEdit(&window);
    auto* view = new TextView(&window);
    auto* after = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(view), static_cast<QWidget*>(after)})
      layout->addWidget(w);
    view->setLines(std::make_shared<NumberedLines>(lazy ? kLazy : 2));
    // Kept to show that Tab moved on without also putting a tab character into the text.
    const QString text = view->text();
    window.show();
    window.activateWindow();
    before->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    press(Qt::Key_Tab);
    QVERIFY(view->hasFocus());
    press(Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    // Shift+Tab arrives as its own key, Backtab, with Shift still held.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(view->hasFocus());
    QCOMPARE(view->text(), text);
    QCOMPARE(view->isLazy(), lazy);
  }

  void accessible_data() {
    QTest::addColumn<bool>("lazy");
    QTest::addColumn<QString>("value");
    const NumberedLines huge(kHuge);
    QString start;
    // Adds lines until there are at least 65,536 characters; the cut to exactly that length can
    // fall inside a line. Each break is one LF here, since accessible offsets count a break as one
    // character.
    for (std::size_t i = 0; start.size() < 64 * 1024; ++i) start += huge.line(i) + u'\n';
    QTest::newRow("short text") << false << QString::fromUtf8("শব্দ\nword");
    QTest::newRow("huge lazy text, first 64 Ki characters") << true << start.left(64 * 1024);
  }
  void accessible() {
    QFETCH(bool, lazy);
    QFETCH(QString, value);
    QVERIFY(show());
    TextView& view = *view_;
    view.setAccessibleName(QStringLiteral("Description"));
    if (lazy)
      view.setLines(std::make_shared<NumberedLines>(kHuge));
    else
      view.setText(QString::fromUtf8("শব্দ\r\nword"));
    // TextView itself and the inner widget with the keyboard focus, which a screen reader follows.
    for (QObject* object : {static_cast<QObject*>(&view), static_cast<QObject*>(QApplication::focusWidget())}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
      QVERIFY(a);
      QCOMPARE(a->role(), QAccessible::EditableText);
      QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Description"));
      QCOMPARE(a->text(QAccessible::Value), value);
      QAccessibleTextInterface* text = a->textInterface();
      QVERIFY(text);
      QCOMPARE(text->characterCount(), int(value.size()));
      // The end offset is exclusive: 2 to 6 is four characters. In the short text this range
      // crosses the line break.
      QCOMPARE(text->text(2, 6), value.mid(2, 4));
      text->setSelection(0, 1, 3);
      QCOMPARE(text->selectionCount(), 1);
      // Selecting from 1 to 3 leaves the caret at the end of the range, not at its start.
      QCOMPARE(text->cursorPosition(), 3);
    }
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
    QCOMPARE(a->childCount(), 1);
    // The inner widget must be reachable as the view's one child, so that a tool following the
    // focus can relate it to the view.
    QCOMPARE(a->child(0)->object(), QApplication::focusWidget());
  }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(TextViewTest)
#include "TextViewTest.moc"
