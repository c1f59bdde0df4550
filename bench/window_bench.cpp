// Benchmarks of the main window on generated data files, on the offscreen
// platform: a keystroke in the search box and the description search, each
// until the changed controls are painted.
//
// The files come from quillmere_gen: $QUILLMERE_BENCH_DATA/lines-<N>.txt
// (scripts/bench.sh makes them).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/kept/Favourites.h"
#include "core/kept/History.h"
#include "windows/AddWordWindow.h"
#include "windows/MainWindow.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

namespace {

QString DataPath(std::int64_t lines) {
  const char* dir = std::getenv("QUILLMERE_BENCH_DATA");
  return QDir(QString::fromUtf8(dir ? dir : "benchdata")).absoluteFilePath(QStringLiteral("lines-%1.txt").arg(lines));
}

// A main window started in a folder holding a copy of the data file.
struct Started {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  explicit Started(std::int64_t lines) {
    QFile::copy(DataPath(lines), dir.filePath(QStringLiteral("0-Data.txt")));
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    form = std::make_unique<MainWindow>();
    QDir::setCurrent(old);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) std::abort();
  }
  template <typename T>
  T* Get(const char* name) {
    return form->findChild<T*>(QString::fromUtf8(name));
  }
};

// Windows shared by the benchmarks; closed before the application ends.
std::map<std::int64_t, std::unique_ptr<Started>> windows;

Started& Window(std::int64_t lines) {
  auto& w = windows[lines];
  if (!w) w = std::make_unique<Started>(lines);
  return *w;
}

// A character no headword starts with: the whole list is scanned.
void BM_KeystrokeNoMatchPainted(benchmark::State& state) {
  Started& w = Window(state.range(0));
  auto* search = w.Get<QLineEdit>("searchBox");
  auto* list = w.Get<QListView>("wordList");
  for (auto _ : state) {
    search->clear();
    QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(QChar(0x09F0)), Qt::NoModifier);
    search->repaint();
    list->repaint();
  }
}

void Search(benchmark::State& state, const char* query) {
  Started& w = Window(state.range(0));
  w.Get<QLineEdit>("descriptionSearchBox")->setText(QString::fromUtf8(query));
  auto* button = w.Get<QPushButton>("descriptionSearchButton");
  auto* box = w.Get<TextView>("descriptionBox");
  for (auto _ : state) {
    button->click();
    box->repaint();
  }
  state.counters["matches"] = w.Get<PanelStatusBar>("statusBar")->panelText(1).section(QLatin1Char(' '), -1).toDouble();
}

void BM_SearchEPainted(benchmark::State& state) { Search(state, "e"); }

// Ok in the Add New Word window with one new word, until the file is
// rewritten and the window closed. `sorted`: the dictionary is already in
// order (every commit after the first); otherwise it is the generated file
// in random order.
void Commit(benchmark::State& state, bool sorted) {
  std::unique_ptr<Started> w;
  int added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!w || !sorted) w = std::make_unique<Started>(state.range(0));
    w->form->findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
    if (sorted && added == 0) {  // a first commit puts the file in order
      const QString old = QDir::currentPath();
      QDir::setCurrent(w->dir.path());
      w->form->addWordWindow()->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
      QDir::setCurrent(old);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      w->form->findChild<QAction*>(QStringLiteral("addNewWordAction"))->trigger();
    }
    w->form->addWordWindow()
        ->findChild<QLineEdit*>(QStringLiteral("headwordEdit"))
        ->setText(QStringLiteral("নতুন%1").arg(++added));
    w->form->addWordWindow()
        ->findChild<QLineEdit*>(QStringLiteral("pronunciationEdit"))
        ->setText(QStringLiteral("notun"));
    w->form->addWordWindow()
        ->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))
        ->setPlainText(QStringLiteral("new"));
    w->form->addWordWindow()->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    // The data file is found in the working folder at each access.
    const QString old = QDir::currentPath();
    QDir::setCurrent(w->dir.path());
    state.ResumeTiming();
    w->form->addWordWindow()->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    state.PauseTiming();
    QDir::setCurrent(old);
    if (w->form->addWordWindow()) state.SkipWithError("the window stayed open");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

void BM_OkUnsorted(benchmark::State& state) { Commit(state, false); }
void BM_OkSortedPlusOne(benchmark::State& state) { Commit(state, true); }

void BM_Peer_SortF(benchmark::State& state) {
  const std::string command =
      "LC_ALL=C sort -f '" + DataPath(state.range(0)).toStdString() + "' -o /tmp/quillmere-bench-sort.out";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("sort failed");
  std::remove("/tmp/quillmere-bench-sort.out");
}
void BM_SearchRareWordPainted(benchmark::State& state) { Search(state, "quixotic"); }

// Bytes of heap in use, mapped blocks included.
double HeapBytes() {
  const auto info = mallinfo2();
  return double(info.uordblks + info.hblkhd);
}

// Types one letter into the description box and paints it.
void TypeInto(TextView* box) {
  QTest::sendKeyEvent(QTest::Click, box->focusProxy(), Qt::Key_X, QStringLiteral("x"), Qt::NoModifier);
  box->repaint();
}

// The first keystroke into the description box after the search for "e",
// until repainted; counter: the heap it added, against the heap the window
// held before the search.
void BM_FirstEditAfterSearchEPainted(benchmark::State& state) {
  Started& w = Window(state.range(0));
  w.Get<QLineEdit>("descriptionSearchBox")->setText(QStringLiteral("e"));
  auto* button = w.Get<QPushButton>("descriptionSearchButton");
  auto* box = w.Get<TextView>("descriptionBox");
  box->clear();
  const double before = HeapBytes();
  button->click();
  box->repaint();
  const double result = HeapBytes();
  TypeInto(box);
  state.counters["heap_before_MiB"] = before / (1 << 20);
  state.counters["heap_growth_KiB"] = (HeapBytes() - result) / 1024;
  for (auto _ : state) {
    state.PauseTiming();
    button->click();
    box->repaint();
    state.ResumeTiming();
    TypeInto(box);
  }
}

// Peer: a keystroke into the same box showing one entry.
// Twenty quick Ctrl+Z after twenty keystrokes into the description box that
// shows the search for "e", with a repaint after each, as a user holding the
// keys sees them.
void BM_TwentyUndosAfterSearchEPainted(benchmark::State& state) {
  Started& w = Window(state.range(0));
  w.Get<QLineEdit>("descriptionSearchBox")->setText(QStringLiteral("e"));
  auto* button = w.Get<QPushButton>("descriptionSearchButton");
  auto* box = w.Get<TextView>("descriptionBox");
  for (auto _ : state) {
    state.PauseTiming();
    button->click();
    box->repaint();
    for (int i = 0; i < 20; ++i) TypeInto(box);
    state.ResumeTiming();
    for (int i = 0; i < 20; ++i) {
      QTest::sendKeyEvent(QTest::Click, box->focusProxy(), Qt::Key_Z, QString(), Qt::ControlModifier);
      box->repaint();
    }
  }
}

void BM_Peer_EditOneEntryPainted(benchmark::State& state) {
  auto* box = Window(state.range(0)).Get<TextView>("descriptionBox");
  for (auto _ : state) {
    state.PauseTiming();
    box->setText(QString::fromUtf8("কলম [ kolom ]  pen\r\n"));
    box->repaint();
    state.ResumeTiming();
    TypeInto(box);
  }
}

// The whole result of the search for "e" copied, then pasted at its end,
// until repainted.
void BM_CopyPasteWholeResultEPainted(benchmark::State& state) {
  Started& w = Window(state.range(0));
  w.Get<QLineEdit>("descriptionSearchBox")->setText(QStringLiteral("e"));
  auto* button = w.Get<QPushButton>("descriptionSearchButton");
  auto* box = w.Get<TextView>("descriptionBox");
  for (auto _ : state) {
    state.PauseTiming();
    button->click();
    box->repaint();
    state.ResumeTiming();
    QTest::keySequence(box->focusProxy(), QKeySequence::SelectAll);
    QTest::keySequence(box->focusProxy(), QKeySequence::Copy);
    QTest::keySequence(box->focusProxy(), QKeySequence::MoveToEndOfDocument);
    QTest::keySequence(box->focusProxy(), QKeySequence::Paste);
    box->repaint();
  }
}

// Peer: the whole text of that result, made once.
void BM_Peer_WholeTextOfResultE(benchmark::State& state) {
  Started& w = Window(state.range(0));
  w.Get<QLineEdit>("descriptionSearchBox")->setText(QStringLiteral("e"));
  w.Get<QPushButton>("descriptionSearchButton")->click();
  auto* box = w.Get<TextView>("descriptionBox");
  for (auto _ : state) benchmark::DoNotOptimize(box->text());
}

// Enter in the search box holding the first headword: the entry looked up,
// shown, recorded in the history (queued for the recorder's thread), its star
// set, and painted.
void BM_EnterShowsEntryPainted(benchmark::State& state) {
  Started& w = Window(state.range(0));
  auto* search = w.Get<QLineEdit>("searchBox");
  auto* box = w.Get<TextView>("descriptionBox");
  // The first headword, still selected, back in the box (other benchmarks type there).
  search->setText(w.Get<QListView>("wordList")->model()->index(0, 0).data().toString());
  for (auto _ : state) {
    state.PauseTiming();
    box->clear();
    box->repaint();
    state.ResumeTiming();
    QTest::keyClick(search, Qt::Key_Return);
    box->repaint();
  }
  if (box->text().isEmpty()) state.SkipWithError("no entry shown");
}

// Peer: the same entry's text put into the description box and painted, with
// no lookup and nothing recorded.
void BM_Peer_EntryTextPainted(benchmark::State& state) {
  Started& w = Window(state.range(0));
  auto* box = w.Get<TextView>("descriptionBox");
  QTest::keyClick(w.Get<QLineEdit>("searchBox"), Qt::Key_Return);
  const QString text = box->text();
  for (auto _ : state) {
    state.PauseTiming();
    box->clear();
    box->repaint();
    state.ResumeTiming();
    box->setText(text);
    box->repaint();
  }
}

// Writes `text` into the file `name` of the window's folder, as the window
// makes it: readable by its owner only.
void WriteKept(Started& w, const char* name, const std::string& text) {
  QFile file(w.dir.filePath(QString::fromUtf8(name)));
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
    std::abort();
}

// Windows on 110,000 lines whose folder holds a history of so many lookups of
// as many different words; closed before the application ends.
std::map<std::int64_t, std::unique_ptr<Started>> historyWindows;

Started& HistoryWindow(std::int64_t lookups) {
  auto& w = historyWindows[lookups];
  if (w) return *w;
  w = std::make_unique<Started>(110000);
  std::string history;
  for (std::int64_t i = 0; i < lookups; ++i)
    history += quillmere::kept::HistoryLine({1738317600 + i, "শব্দ" + std::to_string(i)}) + "\n";
  WriteKept(*w, quillmere::kept::kHistoryFileName, history);
  return *w;
}

// The shared window on so many lines, with 1,000 of its headwords favourites.
Started& FavouritesWindow(std::int64_t lines) {
  Started& w = Window(lines);
  const quillmere::EntryList& dictionary = w.form->dictionary().lines();
  std::string favourites;
  for (std::size_t i = 0; i < 1000; ++i) {
    const std::string_view line = dictionary[i * (dictionary.size() / 1000)];
    favourites += quillmere::kept::JoinFields({"2025-01-31T10:00:00Z", "+", quillmere::HeadwordOf(line), line}) + "\n";
  }
  WriteKept(w, quillmere::kept::kFavouritesFileName, favourites);
  return w;
}

// Opening a page of the main window until it is painted.
void OpenPage(benchmark::State& state, Started& w, const char* page) {
  auto* pages = w.Get<QTabWidget>("pages");
  auto* lookup = w.Get<QWidget>("lookupPage");
  auto* target = w.Get<QWidget>(page);
  for (auto _ : state) {
    state.PauseTiming();
    pages->setCurrentWidget(lookup);
    w.form->repaint();
    state.ResumeTiming();
    pages->setCurrentWidget(target);
    w.form->repaint();
  }
}

// The History page with `lookups` different words: read, listed, painted.
void BM_OpenHistoryPainted(benchmark::State& state) { OpenPage(state, HistoryWindow(state.range(0)), "historyPage"); }
// The Favourites page: 1,000 favourites, each looked for among the headwords.
void BM_OpenFavouritesPainted(benchmark::State& state) {
  OpenPage(state, FavouritesWindow(state.range(0)), "favouritesPage");
}
// Peer: the About page, which reads nothing.
void BM_Peer_OpenAboutPainted(benchmark::State& state) { OpenPage(state, HistoryWindow(10000), "aboutPage"); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(110000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_KeystrokeNoMatchPainted)->Apply(Sizes);
BENCHMARK(BM_EnterShowsEntryPainted)->Apply(Sizes)->Iterations(300);
BENCHMARK(BM_Peer_EntryTextPainted)->Apply(Sizes)->Iterations(300);
void KeptSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
}
BENCHMARK(BM_OpenHistoryPainted)->Apply(KeptSizes);
BENCHMARK(BM_Peer_OpenAboutPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_OpenFavouritesPainted)->Apply(Sizes)->Iterations(20);
BENCHMARK(BM_SearchEPainted)->Apply(Sizes);
BENCHMARK(BM_SearchRareWordPainted)->Apply(Sizes);
BENCHMARK(BM_OkUnsorted)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_OkSortedPlusOne)->Apply(Sizes)->Iterations(5);
BENCHMARK(BM_Peer_SortF)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_FirstEditAfterSearchEPainted)->Apply(Sizes);
BENCHMARK(BM_Peer_EditOneEntryPainted)->Apply(Sizes);
BENCHMARK(BM_TwentyUndosAfterSearchEPainted)->Apply(Sizes);
BENCHMARK(BM_CopyPasteWholeResultEPainted)->Arg(110000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Peer_WholeTextOfResultE)->Arg(110000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  historyWindows.clear();
  windows.clear();
  return 0;
}
