// Takes the pictures of docs/ on the sample dictionary, on the X server of
// DISPLAY (scripts/screenshot.sh runs it under Xvfb): the main window, the
// suggestions for a word typed in Latin letters, the popup of a selected
// sentence and the popup of a word read on screen.
// Usage: quillmere_screenshots SAMPLE_DATA OUTPUT_FOLDER
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "windows/LookupPopup.h"
#include "windows/MainWindow.h"
#include "windows/SuggestionList.h"
#include "windows/platform/LabeledEdit.h"

using namespace quillmere::windows;

namespace {

// What the screen shows in `area`, as the user sees it.
bool Save(const QRect& area, const QString& file) {
  QCoreApplication::processEvents();
  QTest::qWait(300);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (!shot.save(file)) return std::fprintf(stderr, "cannot write %s\n", qPrintable(file)), false;
  std::printf("wrote %s\n", qPrintable(file));
  return true;
}

QRect Frame(const QWidget& w) { return QRect(w.mapToGlobal(QPoint(0, 0)), w.size()); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) return std::fprintf(stderr, "usage: quillmere_screenshots SAMPLE_DATA OUTPUT_FOLDER\n"), 2;
  const QString out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  QTemporaryDir work;
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), work.filePath(QStringLiteral("0-Data.txt")))) return 2;
  QDir::setCurrent(work.path());

  MainWindow window;
  window.move(window.screen()->availableGeometry().topLeft() + QPoint(16, 16));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  if (!QTest::qWaitFor([&] { return window.suggestionsReady(); }, 10'000)) return 1;
  bool ok = Save(Frame(window), out + QStringLiteral("/screenshot.png"));

  // A learner types Latin letters: the list under the box.
  auto* search = window.findChild<platform::LabeledEdit*>(QStringLiteral("searchBox"));
  search->setFocus();
  search->clear();
  QTest::keyClicks(search, QStringLiteral("jol"));
  QCoreApplication::processEvents();
  auto* list = window.findChild<SuggestionList*>(QStringLiteral("suggestionList"));
  ok = ok && list->isVisible() && Save(Frame(window).united(Frame(*list)), out + QStringLiteral("/suggestions.png"));
  list->hide();

  // A reader selects a sentence in another program.
  LookupPopup popup(window.dictionary(), nullptr);
  const QPoint pointer = Frame(window).center() - QPoint(250, 150);
  popup.lookUpSelection("আমি বইগুলো পড়েছি, জল খেয়েছি।", pointer);
  ok = ok && Save(Frame(popup), out + QStringLiteral("/popup.png"));
  popup.close();

  // The word under the pointer, read on screen: an inflected form.
  popup.lookUpRead(std::string("বাড়িতে"), "আমি বাড়িতে আছি", {}, pointer);
  ok = ok && Save(Frame(popup), out + QStringLiteral("/ocr-popup.png"));
  popup.close();
  return ok ? 0 : 1;
}
