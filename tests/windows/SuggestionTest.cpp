// Suggestions in the main window, driven by real key and mouse events: what
// selects no headword gets a list under the search box that never takes the
// focus and works as a completer; choosing a row shows its entry as Enter
// would.
#include <QCursor>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "tests/support/WindowTest.h"
#include "windows/MainWindow.h"
#include "windows/SuggestionList.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

using namespace quillmere::testing;

namespace {

const char kData[] =
    "অণু [ onu ]  atom\r\n"
    "অনু [ onu ]  after\r\n"
    "কলম [ kolom ]  pen\r\n"
    "কলা [ kola ]  banana\r\n"
    "জল [ jol ]  water\r\n"
    "বই [ boi ]  book\r\n"
    "বোয়াল [ boal ]  a large catfish\r\n";

struct Window {
  MainWindow form;
  LabeledEdit* search = form.findChild<LabeledEdit*>(QStringLiteral("searchBox"));
  QListView* list = form.findChild<QListView*>(QStringLiteral("wordList"));
  TextView* entry = form.findChild<TextView*>(QStringLiteral("descriptionBox"));
  SuggestionList* suggestions = form.findChild<SuggestionList*>(QStringLiteral("suggestionList"));

  QListWidget* rows = suggestions->findChild<QListWidget*>(QStringLiteral("suggestionRows"));

  explicit Window(bool waitForSuggestions = true) {
    form.show();
    if (!waitForSuggestions) return;
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY(form.suggestionsReady());
  }
  // Types `text` as one burst of keys; with `handled`, the window then
  // handles what they left it to do (the list is made after the last key).
  void Type(const QString& text, bool handled = true) {
    search->clear();
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
    if (handled) QCoreApplication::processEvents();
  }
  int Selected() const {
    const auto rows = list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  QStringList Rows() const {
    QStringList rows;
    for (const SuggestionList::Row& r : suggestions->rows()) rows << r.headword + QLatin1Char('|') + r.reason;
    return rows;
  }
};

}  // namespace

class SuggestionTest : public QObject {
  Q_OBJECT

 private slots:
  void latinTypingOffersTheWordAndAltOneShowsIt();
  void aClickOnARowShowsItsEntry();
  void anExactPrefixSelectsAsBeforeAndOffersNothing();
  void theListNeverTakesTheFocusAndEscapePutsItAway();
  void downUpAndEnterWorkTheListWhileItShows();
  void keysWorkAsBeforeWhileTheListIsClosed();
  void aClickOrTheFocusElsewhereClosesTheList_data();
  void aClickOrTheFocusElsewhereClosesTheList();
  void theListIsAsTallAsItsRowsAndTheMouseHighlightsOne();
  void aRowShowsItsWholeMeaningAndWhyInTwoLines();
  void aPointerAtRestUnderTheOpeningListTakesNoRow();
  void theSpeakersAndTheListsAltKeysLeaveTheWordListWhereTheyPutIt();
  void theListOpensAboveTheBoxWithNoRoomBelow();
  void whileTheIndexIsMadeTheListSaysSo();
  void ctrlTabCyclesTheVisiblePagesOnly();
};

void SuggestionTest::latinTypingOffersTheWordAndAltOneShowsIt() {
  WorkingFolder dir(kData);
  Window w;
  const int before = w.Selected();
  w.Type(QStringLiteral("jol"));
  QVERIFY(w.suggestions->isVisible());
  QVERIFY(!w.Rows().isEmpty());
  QCOMPARE(w.Rows().first(), U("জল|sounds like"));
  QCOMPARE(w.Selected(), before);  // the list changed nothing by appearing
  QCOMPARE(w.search->text(), QStringLiteral("jol"));
  QTest::keyClick(w.search, Qt::Key_1, Qt::AltModifier);
  QCOMPARE(w.search->text(), U("জল"));
  QCOMPARE(w.Selected(), 4);
  QCOMPARE(w.entry->text(), U("জল [ jol ]  water"));
  QVERIFY(!w.suggestions->isVisible());
}

void SuggestionTest::aClickOnARowShowsItsEntry() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(U("বইগুলো"));  // inflected: বই
  QVERIFY(w.suggestions->isVisible());
  QCOMPARE(w.Rows().first(), U("বই|a form of বই"));
  auto* rows = w.suggestions->findChild<QListWidget*>(QStringLiteral("suggestionRows"));
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(0)).center());
  QCOMPARE(w.entry->text(), U("বই [ boi ]  book"));
  QCOMPARE(w.Selected(), 5);
}

void SuggestionTest::anExactPrefixSelectsAsBeforeAndOffersNothing() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(U("কল"));
  QCOMPARE(w.Selected(), 2);
  QVERIFY(!w.suggestions->isVisible());
  w.Type(U("অণু"));
  QCOMPARE(w.Selected(), 0);  // spelled as typed: not অনু
  QVERIFY(!w.suggestions->isVisible());
}

void SuggestionTest::theListNeverTakesTheFocusAndEscapePutsItAway() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(QStringLiteral("boi"));
  QVERIFY(w.suggestions->isVisible());
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.search));
  QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w.form));
  QVERIFY(w.suggestions->focusPolicy() == Qt::NoFocus);
  QTest::keyClick(w.search, Qt::Key_Escape);
  QVERIFY(!w.suggestions->isVisible());
  QCOMPARE(w.search->text(), QStringLiteral("boi"));
}

void SuggestionTest::downUpAndEnterWorkTheListWhileItShows() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(QStringLiteral("onu"));
  QVERIFY(w.suggestions->isVisible());
  const QStringList rows = w.Rows();
  QCOMPARE(rows, (QStringList{U("অণু|sounds like"), U("অনু|sounds like")}));
  const int selected = w.Selected();
  QCOMPARE(w.suggestions->current(), 0);  // the first by default
  QTest::keyClick(w.search, Qt::Key_Down);
  QCOMPARE(w.suggestions->current(), 1);
  QTest::keyClick(w.search, Qt::Key_Down);  // stays on the last
  QCOMPARE(w.suggestions->current(), 1);
  QTest::keyClick(w.search, Qt::Key_Up);
  QCOMPARE(w.suggestions->current(), 0);
  QTest::keyClick(w.search, Qt::Key_Up);  // stays on the first
  QCOMPARE(w.suggestions->current(), 0);
  QTest::keyClick(w.search, Qt::Key_Down);
  // The keys moved in the list only: the box and the word list as they were.
  QCOMPARE(w.search->text(), QStringLiteral("onu"));
  QCOMPARE(w.Selected(), selected);
  QVERIFY(w.suggestions->isVisible());
  QTest::keyClick(w.search, Qt::Key_Return);  // shows the highlighted row
  const QString second = rows[1].section(u'|', 0, 0);
  QCOMPARE(w.search->text(), second);
  QVERIFY(w.entry->text().startsWith(second + QStringLiteral(" [")));
  QVERIFY(!w.suggestions->isVisible());
  QCOMPARE(w.search->selectedText(), second);  // as after any Enter

  // A key for the list right after the burst works the list of the whole text.
  w.Type(QStringLiteral("jol"), false);
  QTest::keyClick(w.search, Qt::Key_Enter);  // the keypad's Enter, on the first row
  QCOMPARE(w.entry->text(), U("জল [ jol ]  water"));
}

void SuggestionTest::keysWorkAsBeforeWhileTheListIsClosed() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(QStringLiteral("boi"));
  QTest::keyClick(w.search, Qt::Key_Escape);
  QVERIFY(!w.suggestions->isVisible());
  const int selected = w.Selected();
  QVERIFY(selected >= 0);
  // Down steps the word list and copies its headword, as without suggestions.
  QTest::keyClick(w.search, Qt::Key_Down);
  QCOMPARE(w.Selected(), selected + 1);
  QCOMPARE(w.search->text(), w.list->model()->index(selected + 1, 0).data().toString());
  // Enter on a text that is no whole headword shows nothing new.
  const QString entry = w.entry->text();
  w.Type(QStringLiteral("boi"));
  QTest::keyClick(w.search, Qt::Key_Escape);
  QTest::keyClick(w.search, Qt::Key_Return);
  QCOMPARE(w.entry->text(), entry);
}

void SuggestionTest::aClickOrTheFocusElsewhereClosesTheList_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("a click in the description") << QStringLiteral("click");
  QTest::newRow("Tab") << QStringLiteral("tab");
  QTest::newRow("Escape") << QStringLiteral("escape");
}

void SuggestionTest::aClickOrTheFocusElsewhereClosesTheList() {
  QFETCH(QString, how);
  WorkingFolder dir(kData);
  Window w;
  w.Type(QStringLiteral("boi"));
  QVERIFY(w.suggestions->isVisible());
  if (how == QStringLiteral("click")) {
    QWidget* inner = w.entry->focusProxy();
    QTest::mouseClick(static_cast<QAbstractScrollArea*>(inner)->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  } else if (how == QStringLiteral("tab")) {
    QTest::keyClick(w.search, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != w.search);
  } else {
    QTest::keyClick(w.search, Qt::Key_Escape);
  }
  QVERIFY(!w.suggestions->isVisible());
  QCOMPARE(w.search->text(), QStringLiteral("boi"));
}

void SuggestionTest::theListIsAsTallAsItsRowsAndTheMouseHighlightsOne() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(QStringLiteral("onu"));
  const int count = w.rows->count();
  QCOMPARE(count, static_cast<int>(w.Rows().size()));
  // No empty rows below the last.
  QCOMPARE(w.rows->viewport()->height(), count * w.rows->sizeHintForRow(0));
  QCOMPARE(w.rows->visualItemRect(w.rows->item(count - 1)).bottom(), w.rows->viewport()->height() - 1);
  const QPoint over = w.rows->visualItemRect(w.rows->item(count - 1)).center();
  QMouseEvent move(QEvent::MouseMove, over, w.rows->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w.rows->viewport(), &move);
  QCOMPARE(w.suggestions->current(), count - 1);
  QVERIFY(w.rows->item(count - 1)->isSelected());
  const QPoint first = w.rows->visualItemRect(w.rows->item(0)).center();
  QHoverEvent hover(QEvent::HoverMove, first, w.rows->viewport()->mapToGlobal(first), over);
  QApplication::sendEvent(w.rows->viewport(), &hover);
  QCOMPARE(w.suggestions->current(), 0);
  QApplication::sendEvent(w.rows->viewport(), &move);
  // Enter then takes the row the mouse highlighted.
  const QString last = w.Rows().last().section(u'|', 0, 0);
  QTest::keyClick(w.search, Qt::Key_Return);
  QCOMPARE(w.search->text(), last);
  QVERIFY(!w.suggestions->isVisible());
}

void SuggestionTest::aRowShowsItsWholeMeaningAndWhyInTwoLines() {
  const std::string meaning =
      "a bound collection of printed or written pages; a long written work of fact or fiction; one of the main "
      "divisions of a long literary work";
  WorkingFolder dir("জল [ jol ]  water\r\nবই [ boi ]  " + meaning + "\r\n");
  Window w;
  w.Type(U("বইগুলো"));
  QVERIFY(w.suggestions->isVisible());
  const QString text = w.rows->item(0)->text();
  QCOMPARE(text, U("1  বই [ boi ]  (a form of বই)\n     ") + QString::fromStdString(meaning));
  QCOMPARE(w.rows->item(0)->toolTip(), U("বই [ boi ]  ") + QString::fromStdString(meaning) + QStringLiteral("\n(Alt+1)"));
  // Wide enough for it, within the screen.
  const QRect screen = w.form.screen()->availableGeometry();
  QVERIFY(w.suggestions->width() >= std::min(w.rows->sizeHintForColumn(0), screen.width()));
  QVERIFY(screen.contains(w.suggestions->geometry()));
}

void SuggestionTest::aPointerAtRestUnderTheOpeningListTakesNoRow() {
  WorkingFolder dir(kData);
  Window w;
  w.Type(QStringLiteral("onu"));
  QCOMPARE(w.rows->count(), 2);
  const QPoint second = w.rows->visualItemRect(w.rows->item(1)).center();
  const QPoint global = w.rows->viewport()->mapToGlobal(second);
  QTest::keyClick(w.search, Qt::Key_Escape);
  // The list opens again where the pointer rests, over its second row; the
  // platform tells of an enter and a move there.
  QCursor::setPos(global);
  w.Type(QStringLiteral("onu"));
  QVERIFY(w.suggestions->isVisible());
  QCOMPARE(w.rows->viewport()->mapToGlobal(second), global);
  QHoverEvent enter(QEvent::HoverEnter, second, global, QPointF(-1, -1));
  QApplication::sendEvent(w.rows->viewport(), &enter);
  QMouseEvent rest(QEvent::MouseMove, second, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.rows->viewport(), &rest);
  QCOMPARE(w.suggestions->current(), 0);
  // Enter opens the keyboard's row, the first.
  QTest::keyClick(w.search, Qt::Key_Return);
  QCOMPARE(w.entry->text(), U("অণু [ onu ]  atom"));

  // A pointer that moves takes the row it moves over.
  w.Type(QStringLiteral("onu"));
  const QPoint moved = second + QPoint(3, 0);
  QMouseEvent move(QEvent::MouseMove, moved, w.rows->viewport()->mapToGlobal(moved), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w.rows->viewport(), &move);
  QCOMPARE(w.suggestions->current(), 1);
}

void SuggestionTest::theSpeakersAndTheListsAltKeysLeaveTheWordListWhereTheyPutIt() {
  // Out of order, as hand edits leave a file: জলালে before জল.
  WorkingFolder dir(
      "জলালে [ jolale ]  watered\r\n"
      "কলম [ kolom ]  pen\r\n"
      "জল [ jol ]  water\r\n");
  Window w;
  w.Type(QStringLiteral("jol"));
  QCOMPARE(w.Rows().first(), U("জল|sounds like"));
  QTest::keyClick(w.search, Qt::Key_1, Qt::AltModifier);  // Alt, 1 and their releases
  QCOMPARE(w.search->text(), U("জল"));
  QCOMPARE(w.Selected(), 2);
  QTest::keyClick(w.search, Qt::Key_S, Qt::AltModifier);  // the speaker
  QTest::keyClick(w.search, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
  QCOMPARE(w.Selected(), 2);
  QCOMPARE(w.search->text(), U("জল"));
  QCOMPARE(w.entry->text(), U("জল [ jol ]  water"));
  // A key typed after them finds the typed word as ever: the first line that
  // begins with it.
  QTest::keyClick(w.search, Qt::Key_End);
  QCOMPARE(w.Selected(), 0);
}

void SuggestionTest::theListOpensAboveTheBoxWithNoRoomBelow() {
  WorkingFolder dir(kData);
  Window w;
  const QRect screen = w.form.screen()->availableGeometry();
  for (const bool low : {false, true}) {
    // The search box near the top of the screen, then near its bottom.
    const QPoint box = w.search->mapTo(&w.form, QPoint(0, 0));
    const int y = low ? screen.bottom() - box.y() - w.search->height() - 20 : screen.top() + 10;
    w.form.move(w.form.x(), y);
    QTRY_COMPARE(w.form.y(), y);
    w.Type(QStringLiteral("boi"));
    QVERIFY(w.suggestions->isVisible());
    const QRect list = w.suggestions->geometry();
    const QRect search(w.search->mapToGlobal(QPoint(0, 0)), w.search->size());
    QVERIFY(screen.contains(list));
    if (low)
      QCOMPARE(list.bottom(), search.top() - 1);
    else
      QCOMPARE(list.top(), search.bottom() + 1);
  }
}

void SuggestionTest::whileTheIndexIsMadeTheListSaysSo() {
  WorkingFolder dir(kData);
  Window w(false);  // typed at once: the index is made on a thread
  QVERIFY(!w.form.suggestionsReady());
  w.Type(QStringLiteral("boi"), false);
  QVERIFY(w.suggestions->isVisible());
  QVERIFY(w.suggestions->rows().isEmpty());
  QCOMPARE(w.rows->count(), 1);
  QCOMPARE(w.rows->item(0)->text(), QStringLiteral("Preparing suggestions..."));
  // Enter does what it does without a list meanwhile.
  QTest::keyClick(w.search, Qt::Key_Down);
  QCOMPARE(w.search->text(), w.list->model()->index(w.Selected(), 0).data().toString());
  w.Type(QStringLiteral("boi"));
  QTRY_VERIFY(!w.suggestions->rows().isEmpty());  // replaced once the index is made
  QCOMPARE(w.Rows().first(), U("বই|sounds like"));
}

void SuggestionTest::ctrlTabCyclesTheVisiblePagesOnly() {
  WorkingFolder dir(kData);
  Window w;
  auto* pages = w.form.findChild<QTabWidget*>(QStringLiteral("pages"));
  QStringList forward, backward;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    forward << pages->currentWidget()->objectName();
  }
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    backward << pages->currentWidget()->objectName();
  }
  QCOMPARE(forward, (QStringList{QStringLiteral("historyPage"), QStringLiteral("favouritesPage"),
                                 QStringLiteral("aboutPage"), QStringLiteral("lookupPage")}));
  QCOMPARE(backward, (QStringList{QStringLiteral("aboutPage"), QStringLiteral("favouritesPage"),
                                  QStringLiteral("historyPage"), QStringLiteral("lookupPage")}));
}

QTEST_MAIN(SuggestionTest)
#include "SuggestionTest.moc"
