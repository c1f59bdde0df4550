// Start-up of any X11 program, measured from outside: the time from starting
// it until the X server maps its first top-level window.
//
//   quillmere_mapped RUNS NAME=COMMAND... [-- busy]
//     starts each COMMAND (run by /bin/sh, in turns, RUNS times) on $DISPLAY,
//     which must have no window manager, and prints per NAME the median and
//     the smallest time until mapped, in ms. The program is then killed. With
//     "-- busy", a busy loop keeps one core busy the whole time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Milliseconds until a top-level window that is not override-redirect is
// mapped, or -1 when the program exits first or 10 s pass.
double TimeOne(xcb_connection_t* c, xcb_window_t root, const std::string& command) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(command);
  double ms = -1;
  const int fd = xcb_get_file_descriptor(c);
  while (Clock::now() - start < std::chrono::seconds(10)) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c), &std::free);
    if (!event) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(fd, &fds);
      timeval tv{0, 1000};
      ::select(fd + 1, &fds, nullptr, nullptr, &tv);
      continue;
    }
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
    if (map->event != root || map->override_redirect) continue;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    break;
  }
  KillGroup(pid);
  xcb_flush(c);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quillmere_mapped RUNS NAME=COMMAND... [-- busy]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<std::pair<std::string, std::string>> programs;
  bool busy = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      busy = i + 1 < argc && std::strcmp(argv[i + 1], "busy") == 0;
      break;
    }
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) return 2;
    programs.emplace_back(std::string(argv[i], static_cast<std::size_t>(eq - argv[i])), eq + 1);
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "quillmere_mapped: cannot open the display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  pid_t hog = 0;
  if (busy) hog = Spawn("while :; do :; done");

  std::vector<std::vector<double>> times(programs.size());
  for (int r = 0; r < runs; ++r)
    for (std::size_t p = 0; p < programs.size(); ++p) {
      times[p].push_back(TimeOne(c, root, programs[p].second));
      ::usleep(200'000);  // the killed program's memory goes back first
    }
  if (hog) KillGroup(hog);

  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double>& t = times[p];
    std::sort(t.begin(), t.end());
    const bool failed = t.front() < 0;
    std::printf("%s: median %.1f ms, min %.1f ms (%d runs%s%s)\n", programs[p].first.c_str(), t[t.size() / 2],
                t.front(), runs, busy ? ", one core busy" : "", failed ? ", SOME FAILED" : "");
  }
  xcb_disconnect(c);
  return 0;
}
