// Start-up of the main window, from process start until it is painted.
//
//   quillmere_startup DIR [--search QUERY]
//     starts the main window on DIR/0-Data.txt, paints it, writes "painted"
//     to standard output and exits; with --search it then runs the
//     description search and paints its result first.
//   quillmere_startup --time RUNS DIR...
//     starts the first form RUNS times for each DIR, in turns, and prints the
//     median time from the start of the process until it reported "painted"
//     (its exit, freeing the dictionary, is not counted).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "Dictionary.h"
#include "MainWindow.h"
#include "MemoView.h"
#include "platform/Handlers.h"
#include "platform/PanelStatusBar.h"

namespace {

// Milliseconds from fork until the child wrote its first byte.
double TimeOneStart(const char* self, const char* dir) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::execl(self, self, dir, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char byte;
  const bool painted = ::read(fds[0], &byte, 1) == 1;
  const auto end = std::chrono::steady_clock::now();
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return painted ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
}

int TimeStarts(const char* self, int runs, const std::vector<const char*>& dirs) {
  std::vector<std::vector<double>> times(dirs.size());
  for (int r = 0; r < runs; ++r)
    for (std::size_t d = 0; d < dirs.size(); ++d) times[d].push_back(TimeOneStart(self, dirs[d]));
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    std::sort(times[d].begin(), times[d].end());
    std::printf("%s: median %.1f ms, min %.1f ms (%d runs)\n", dirs[d], times[d][times[d].size() / 2], times[d][0],
                runs);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--time") == 0)
    return TimeStarts(argv[0], std::stoi(argv[2]), std::vector<const char*>(argv + 3, argv + argc));
  if (argc < 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: quillmere_startup DIR [--search QUERY] | --time RUNS DIR...\n");
    return 2;
  }
  // As the program starts: the file is read while Qt and the window are built.
  auto preload = std::make_unique<DictionaryPreload>(kDataFileName);
  QApplication app(argc, argv);
  MainWindow form(std::move(preload));
  form.show();
  while (!form.windowHandle()->isExposed()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  form.repaint();
  if (argc == 4 && std::strcmp(argv[2], "--search") == 0) {
    form.findChild<QLineEdit*>(QStringLiteral("descriptionSearchBox"))->setText(QString::fromUtf8(argv[3]));
    ClickButton(form.findChild<QPushButton*>(QStringLiteral("descriptionSearchButton")));
    form.findChild<MemoView*>(QStringLiteral("descriptionBox"))->repaint();
    std::printf("%s\n", qPrintable(form.findChild<PanelStatusBar*>(QStringLiteral("statusBar"))->panelText(1)));
  }
  std::printf("painted\n");
  std::fflush(stdout);
  ::_exit(0);  // the time until painted is what counts, not the teardown
}
