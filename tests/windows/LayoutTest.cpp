// Geometry of both windows at every size from the minimum to the whole
// screen, measured against the design in the .ui files: every visible control
// lies inside its parent and its window, and each anchored control keeps its
// design distance to the edges it is anchored to. Run at several scale
// factors (QT_SCALE_FACTOR), on X11.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QXmlStreamReader>

#include "tests/support/WindowTest.h"
#include "windows/AddWordWindow.h"
#include "windows/LookupPopup.h"
#include "windows/MainWindow.h"

using namespace quillmere::windows;

using quillmere::testing::WorkingFolder;

namespace {

// Two entries serve the three popup cases: "কলম" is a whole headword, "ক" is only its beginning,
// and an empty word asks for nothing.
const char kData[] =
    "কলম [ kolom ]  pen\r\n"
    "খাতা [ khata ]  notebook\r\n";

// What a .ui file designs for one anchored control.
struct Designed {
  QRect rect;        // in its parent, as designed
  QSize parentSize;  // the parent's design size
  QStringList anchors;
};

// The anchored controls of a .ui file, by object name.
QMap<QString, Designed> ReadDesign(const QString& uiFile) {
  // Walks the XML once and keeps the open widget elements on a stack. A widget is entered in the
  // result when its end tag is read, because only then is its own data complete and its parent on
  // top of the stack.
  QFile file(uiFile);
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(uiFile));
  struct Open {
    QString name;
    QRect rect;
    QSize designSize;
    QStringList anchors;
  };
  // The last element is the innermost open widget, the one to which the property being read
  // belongs.
  QList<Open> stack;
  QMap<QString, Designed> design;
  QXmlStreamReader xml(&file);
  // Name of the property being read. The same value tags occur under many properties, so a rect,
  // size or string counts only while this holds the wanted name.
  QString property;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto tag = xml.name();
      if (tag == QLatin1String("widget")) {
        stack.append({xml.attributes().value(QLatin1String("name")).toString(), {}, {}, {}});
      } else if (tag == QLatin1String("property") && !stack.isEmpty()) {
        property = xml.attributes().value(QLatin1String("name")).toString();
      } else if (tag == QLatin1String("rect") && property == QLatin1String("geometry")) {
        // The four values are taken by position, not by tag name, so the file must give them as x,
        // y, width, height. A value that is not a number becomes 0.
        int v[4] = {};
        for (int i = 0; i < 4; ++i) {
          xml.readNextStartElement();
          v[i] = xml.readElementText().toInt();
        }
        stack.last().rect = QRect(v[0], v[1], v[2], v[3]);
      } else if (tag == QLatin1String("size") && property == QLatin1String("designSize")) {
        int v[2] = {};
        for (int i = 0; i < 2; ++i) {
          xml.readNextStartElement();
          v[i] = xml.readElementText().toInt();
        }
        stack.last().designSize = QSize(v[0], v[1]);
      } else if (tag == QLatin1String("string") && property == QLatin1String("anchors")) {
        // The names are split at commas without trimming. "left,top" gives two usable anchors,
        // while a space after the comma would become part of the second name and match no edge.
        stack.last().anchors = xml.readElementText().split(QLatin1Char(','));
      }
    } else if (xml.isEndElement()) {
      if (xml.name() == QLatin1String("property")) property.clear();
      if (xml.name() != QLatin1String("widget")) continue;
      // The parent's geometry and designSize have to stand before its child widgets in the file,
      // since they are used here, at the child's end tag.
      const Open done = stack.takeLast();
      // The outermost widget has no parent to keep a distance to, and a control without anchors
      // has no distance to keep.
      if (done.anchors.isEmpty() || stack.isEmpty()) continue;
      const Open& parent = stack.last();
      // A default QSize is invalid, so a parent that sets no designSize is measured by its
      // geometry. If an object name occurs twice, the later one replaces the earlier.
      design[done.name] = {done.rect, parent.designSize.isValid() ? parent.designSize : parent.rect.size(),
                           done.anchors};
    }
  }
  // A malformed file ends the run here. A half-read design would only shorten the list of controls
  // whose distances are checked, and the tests could pass on it.
  if (xml.hasError()) qFatal("%s: %s", qPrintable(uiFile), qPrintable(xml.errorString()));
  return design;
}

// QUILLMERE_WINDOWS_DIR has to be a string literal, because it is joined to the slash at compile
// time.
QString UiFile(const char* name) { return QStringLiteral(QUILLMERE_WINDOWS_DIR "/") + QString::fromUtf8(name); }

// Every visible control of `window` lies inside its parent and inside the
// window; every anchored one keeps its design distances. Reports the first
// that does not.
void CheckGeometry(QWidget* window, const QMap<QString, Designed>& design, const QString& where) {
  const QRect inside = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // isVisibleTo leaves out controls on tab pages not in front. Child widgets that are windows of
    // their own are placed on the screen, not in a parent, so the rules below do not fit them.
    if (!w->isVisibleTo(window) || w->isWindow()) continue;
    const QString what = where + QStringLiteral(": ") + QString::fromUtf8(w->metaObject()->className()) +
                         QStringLiteral(" '") + w->objectName() + QStringLiteral("' at ") +
                         QStringLiteral("%1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height());
    // A failed check returns from this function only. A caller that goes on afterwards must ask
    // QTest::currentTestFailed().
    QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
             qPrintable(what + QStringLiteral(" leaves its parent")));
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    QVERIFY2(inside.contains(inWindow), qPrintable(what + QStringLiteral(" leaves the window")));
    QVERIFY2(w->width() > 0 && w->height() > 0, qPrintable(what + QStringLiteral(" is empty")));

    // No two visible controls of one parent cover each other (two labels'
    // boxes may touch, as designed).
    for (QObject* o : w->parentWidget()->children()) {
      auto* other = qobject_cast<QWidget*>(o);
      // Comparing the names lets a pair with different names be checked once, from the side whose
      // name sorts first. Controls without a name are left out.
      if (!other || other == w || !other->isVisibleTo(window) || other->isWindow() || w->objectName().isEmpty() ||
          other->objectName().isEmpty() || other->objectName() < w->objectName() ||
          (qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(other)))
        continue;
      // Neighbours that only touch pass: a box at x 0 and 10 wide ends at pixel 9, so one that
      // starts at 10 does not intersect it.
      QVERIFY2(!w->geometry().intersects(other->geometry()),
               qPrintable(what + QStringLiteral(" covers '") + other->objectName() + QStringLiteral("'")));
    }

    // Controls are matched by object name alone. One that the design does not list has passed all
    // its checks by now, and with an empty design that holds for every control.
    const auto d = design.constFind(w->objectName());
    if (d == design.constEnd()) continue;
    const QSize parent = w->parentWidget()->size();
    const QRect g = w->geometry();
    // The check returns from the lambda only, so after a wrong edge the remaining edges are still
    // measured.
    auto expect = [&](const char* edge, int now, int designed) {
      QVERIFY2(now == designed, qPrintable(what + QStringLiteral(" is %1 px from its parent's %2 edge, designed %3")
                                                      .arg(now)
                                                      .arg(QString::fromUtf8(edge))
                                                      .arg(designed)));
    };
    const Designed& e = *d;
    if (e.anchors.contains(QLatin1String("left"))) expect("left", g.left(), e.rect.left());
    if (e.anchors.contains(QLatin1String("top"))) expect("top", g.top(), e.rect.top());
    // QRect::right() is the last pixel inside, hence the extra 1. A control at x 10 and 80 wide
    // has right() 89, and in a parent 100 wide its distance is 100 - 89 - 1 = 10. The bottom edge
    // works the same way.
    if (e.anchors.contains(QLatin1String("right")))
      expect("right", parent.width() - g.right() - 1, e.parentSize.width() - e.rect.right() - 1);
    if (e.anchors.contains(QLatin1String("bottom")))
      expect("bottom", parent.height() - g.bottom() - 1, e.parentSize.height() - e.rect.bottom() - 1);
  }
}

// Sizes from the minimum up to the whole available screen, and back.
QList<QSize> Sizes(QWidget* window) {
  // The current size is taken as the design size, so the window must still have, or have regained,
  // that size when this is called.
  const QSize min = window->minimumSize(), design = window->size();
  const QSize screen = window->screen()->availableGeometry().size();
  QList<QSize> sizes{design,
                     min,
                     min + QSize(1, 1),
                     design + QSize(237, 151),
                     QSize(min.width(), screen.height()),
                     QSize(screen.width(), min.height()),
                     screen};
  // The steps are 0, 37, 74, 11 and 48 percent of the way to the screen's width, with 0, 61, 22,
  // 83 and 44 percent for the height, so wide and low sizes mix with narrow and high ones.
  for (int i = 0; i < 5; ++i)  // a few in between, the same each run
    sizes.append(QSize(min.width() + (screen.width() - min.width()) * (i * 37 % 100) / 100,
                       min.height() + (screen.height() - min.height()) * (i * 61 % 100) / 100));
  // Ending on the design size lets the next call, for another page of the same window, start from
  // it again.
  sizes.append(design);
  return sizes;
}

void ResizeAndCheck(QWidget* window, const QMap<QString, Designed>& design, const QString& name) {
  for (const QSize& size : Sizes(window)) {
    window->resize(size);
    // Runs the events already posted, so that layouts asked for by the resize are done before
    // anything is measured.
    QCoreApplication::processEvents();
    // On a screen smaller than the minimum some sizes fall below it, and there the window must
    // stop at its minimum.
    QVERIFY2(window->size() == size.expandedTo(window->minimumSize()),
             qPrintable(QStringLiteral("%1 did not take %2x%3").arg(name).arg(size.width()).arg(size.height())));
    CheckGeometry(window, design, QStringLiteral("%1 at %2x%3").arg(name).arg(window->width()).arg(window->height()));
    if (QTest::currentTestFailed()) return;
  }
}

}  // namespace

// Compares real windows with the design read from the .ui files. The two large windows are shown,
// then ResizeAndCheck takes them through a list of sizes and calls CheckGeometry at each one. The
// popup has no design to compare with and is checked once for each kind of contents.
class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowAtEverySize();
  void addWordWindowAtEverySize();
  void minimumIsTheDesignSize();
  void popupAtEveryContents_data();
  void popupAtEveryContents();
};

void LayoutTest::mainWindowAtEverySize() {
  // The folder must stand before the window is built, since the window loads the data file from
  // it, and as the earlier local it is also destroyed after the window.
  WorkingFolder dir(kData);
  MainWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto design = ReadDesign(UiFile("MainWindow.ui"));
  // Without this, a design read as empty would switch off the distance checks unnoticed.
  QVERIFY(design.contains(QStringLiteral("descriptionSearchButton")));
  auto* pages = window.findChild<QTabWidget*>(QStringLiteral("pages"));
  QList<int> shown;  // every page with its tab shown, and the first again
  for (int page = 0; page < pages->count(); ++page)
    if (pages->isTabVisible(page)) shown.append(page);
  QCOMPARE(shown.size(), 4);
  // The first page is checked again because it was hidden while the window was resized on the
  // others.
  shown.append(0);
  for (int page : shown) {
    pages->setCurrentIndex(page);
    ResizeAndCheck(&window, design, QStringLiteral("main window, page %1").arg(page));
    if (QTest::currentTestFailed()) return;
  }
}

void LayoutTest::addWordWindowAtEverySize() {
  WorkingFolder dir(kData);
  MainWindow main;
  main.show();
  // The window is opened through the menu action, as a user would do it, and fetched afterwards.
  main.findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
  AddWordWindow* window = main.addWordWindow();
  QVERIFY(window);
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(window->minimumSize(), window->size());
  ResizeAndCheck(window, ReadDesign(UiFile("AddWordWindow.ui")), QStringLiteral("Add New Word window"));
}

// Smaller, the right-anchored controls would cover the left-anchored ones.
void LayoutTest::minimumIsTheDesignSize() {
  WorkingFolder dir(kData);
  MainWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.minimumSize(), window.size());
  // Both sides lie below the minimum, so the window has to refuse the request and keep its
  // minimum.
  window.resize(300, 200);
  QCoreApplication::processEvents();
  QCOMPARE(window.size(), window.minimumSize());
}

void LayoutTest::popupAtEveryContents_data() {
  QTest::addColumn<QByteArray>("word");
  QTest::newRow("an entry") << QByteArray("কলম");
  QTest::newRow("suggestions") << QByteArray("ক");
  // An empty array stands for no word at all and is turned into std::nullopt by the test.
  QTest::newRow("nothing to look up") << QByteArray();
}

// The popup lays itself out; its controls stay inside it, apart.
void LayoutTest::popupAtEveryContents() {
  QFETCH(QByteArray, word);
  WorkingFolder dir(kData);
  MainWindow main;
  // Declared after the main window, so the popup is destroyed first, while the window it got its
  // dictionary from still stands.
  LookupPopup popup(main.dictionary(), nullptr);
  // This call also brings the popup up, so there is no show() before the wait for it.
  popup.lookUp(word.isEmpty() ? std::nullopt : std::optional<std::string>(word.toStdString()), QPoint(100, 100));
  QVERIFY(QTest::qWaitForWindowExposed(&popup));
  CheckGeometry(&popup, {}, QStringLiteral("popup"));
}

QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
