// Start-up of the main window, in process, from process start until it is
// painted and until its word list is complete.
//
//   quillmere_startup DIR [--search QUERY]
//     starts the main window on DIR/0-Data.txt as the program does, writes
//     "painted" to standard output once the window is painted and "ready"
//     once the word list is complete and shown, and exits; with --search it
//     then runs the description search and paints its result first.
//   quillmere_startup --time RUNS DIR...
//     starts it RUNS times for each DIR, in turns, and prints the median time
//     from the start of the process until each of the two (its exit, freeing
//     the dictionary, is not counted).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "windows/Dictionary.h"
#include "windows/MainWindow.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/textview/TextView.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::textview;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from fork until the child wrote its first and its second line.
std::array<double, 2> TimeOneStart(const char* self, const char* dir) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::execl(self, self, dir, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::array<double, 2> ms{-1, -1};
  int lines = 0;
  char byte;
  while (lines < 2 && ::read(fds[0], &byte, 1) == 1)
    if (byte == '\n') ms[lines++] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return ms;
}

int TimeStarts(const char* self, int runs, const std::vector<const char*>& dirs) {
  std::vector<std::array<std::vector<double>, 2>> times(dirs.size());
  for (int r = 0; r < runs; ++r)
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      const auto ms = TimeOneStart(self, dirs[d]);
      for (int i = 0; i < 2; ++i) times[d][i].push_back(ms[i]);
    }
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    for (auto& t : times[d]) std::sort(t.begin(), t.end());
    std::printf("%s: painted median %.1f ms (min %.1f), word list ready median %.1f ms (min %.1f), %d runs\n", dirs[d],
                times[d][0][runs / 2], times[d][0][0], times[d][1][runs / 2], times[d][1][0], runs);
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
  QApplication app(argc, argv);
  MainWindow form(MainWindow::LoadMode::InBackground);
  const bool search = argc == 4 && std::strcmp(argv[2], "--search") == 0;
  auto finish = [&] {
    std::printf("ready\n");
    if (search) {
      form.findChild<QLineEdit*>(QStringLiteral("descriptionSearchBox"))->setText(QString::fromUtf8(argv[3]));
      form.findChild<QPushButton*>(QStringLiteral("descriptionSearchButton"))->click();
      form.findChild<TextView*>(QStringLiteral("descriptionBox"))->repaint();
      std::printf("%s\n", qPrintable(form.findChild<PanelStatusBar*>(QStringLiteral("statusBar"))->panelText(1)));
    }
    std::fflush(stdout);
    ::_exit(0);  // the time until ready is what counts, not the teardown
  };
  QObject::connect(&form, &MainWindow::wordListReady, finish);
  // Painted: the first time the window is exposed and the event loop runs.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!form.windowHandle() || !form.windowHandle()->isExposed()) return;
    poll.stop();
    form.repaint();
    std::printf("painted\n");
    std::fflush(stdout);
    if (form.isReady()) finish();
  });
  poll.start(0);
  form.show();
  return app.exec();
}
