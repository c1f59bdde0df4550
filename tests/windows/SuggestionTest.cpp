// Suggestions in the main window, driven by real key and mouse events: what
// selects no headword gets a list under the search box that never takes the
// focus; choosing a row shows its entry as Enter would.
#include <QListWidget>
#include <QTest>

#include "MainWindow.h"
#include "MemoView.h"
#include "SuggestionList.h"
#include "platform/LabeledEdit.h"
#include "support/WindowTest.h"

using quillmere::testing::WorkingFolder;

namespace {

const char kData[] =
    "অণু [ onu ]  atom\r\n"
    "অনু [ onu ]  after\r\n"
    "কলম [ kolom ]  pen\r\n"
    "কলা [ kola ]  banana\r\n"
    "জল [ jol ]  water\r\n"
    "বই [ boi ]  book\r\n";

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

struct Window {
  MainWindow form;
  LabeledEdit* search = form.findChild<LabeledEdit*>(QStringLiteral("searchBox"));
  QListView* list = form.findChild<QListView*>(QStringLiteral("wordList"));
  MemoView* entry = form.findChild<MemoView*>(QStringLiteral("descriptionBox"));
  SuggestionList* suggestions = form.findChild<SuggestionList*>(QStringLiteral("suggestionList"));

  Window() {
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY(form.suggestionsReady());
  }
  void Type(const QString& text) {
    search->clear();
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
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
  QCOMPARE(w.Rows().first(), U("বই|inflected form of"));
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

QTEST_MAIN(SuggestionTest)
#include "SuggestionTest.moc"
