// Start-up of any X11 program, measured from outside: the time from starting
// it until the X server maps its first top-level window, or until a word
// typed into that window at once shows its entry.
//
//   quillmere_mapped [--popup AFTER | --ready X,Y,W,H TYPE] RUNS NAME=COMMAND... [-- busy]
//     starts each COMMAND (run by /bin/sh, in turns, RUNS times) on $DISPLAY,
//     which must have no window manager, and prints per NAME the median, the
//     95th percentile and the smallest time until mapped, in ms. The program
//     is then killed. With "-- busy", a busy loop keeps one core busy the
//     whole time. With "--popup AFTER", the window timed is a popup (an
//     override-redirect window) that another process may map, and the command
//     AFTER runs after each time (to close it). With "--ready", the xdotool
//     command TYPE (as "type --delay 0 word key Return") types into the window
//     once it is mapped, and the time runs until the region X,Y,W,H of the
//     window shows what it showed 4 s after the same typing in a start of
//     each COMMAND made first.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

struct Ready {
  int x = 0, y = 0, w = 0, h = 0;
  std::string type;
};

std::string Pixels(xcb_connection_t* c, xcb_window_t window, const Ready& r) {
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(
          c,
          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                        static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h), ~0u),
          nullptr),
      &std::free);
  if (!image) return {};
  return std::string(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                     static_cast<std::size_t>(xcb_get_image_data_length(image.get())));
}

// Milliseconds until a top-level window that is not override-redirect (with
// `popup`, one that is) is mapped, or -1 when the program exits first (when
// not `popup`) or 10 s pass. With `ready`, until the typed word shows: the
// region matches `reference`, or, while it is empty, 4 s after typing, when
// the region is kept there.
double TimeOne(xcb_connection_t* c, xcb_window_t root, const std::string& command, bool popup, const Ready* ready,
               std::string& reference) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(command);
  double ms = -1;
  xcb_window_t window = 0;
  const int fd = xcb_get_file_descriptor(c);
  while (Clock::now() - start < std::chrono::seconds(10)) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c), &std::free);
    if (!event) {
      if (!popup && ::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(fd, &fds);
      timeval tv{0, 1000};
      ::select(fd + 1, &fds, nullptr, nullptr, &tv);
      continue;
    }
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
    if (map->event != root || bool(map->override_redirect) != popup) continue;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    window = map->window;
    break;
  }
  if (ready && window) {
    ms = -1;
    const pid_t typist = Spawn("xdotool windowfocus " + std::to_string(window) + " " + ready->type);
    if (reference.empty()) {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      reference = Pixels(c, window, *ready);
    } else {
      while (Clock::now() - start < std::chrono::seconds(20)) {
        if (Pixels(c, window, *ready) == reference) {
          ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    ::waitpid(typist, nullptr, 0);
  }
  KillGroup(pid);
  xcb_flush(c);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::string after;
  std::optional<Ready> ready;
  if (argc > 2 && std::strcmp(argv[1], "--popup") == 0) {
    after = argv[2];
    argc -= 2;
    argv += 2;
  } else if (argc > 3 && std::strcmp(argv[1], "--ready") == 0) {
    ready.emplace();
    if (std::sscanf(argv[2], "%d,%d,%d,%d", &ready->x, &ready->y, &ready->w, &ready->h) != 4) return 2;
    ready->type = argv[3];
    argc -= 3;
    argv += 3;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: quillmere_mapped [--popup AFTER | --ready X,Y,W,H TYPE] RUNS NAME=COMMAND... [-- busy]\n");
    return 2;
  }
  const bool popup = !after.empty();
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

  // The reference of each program, when timed until ready.
  std::vector<std::string> references(programs.size());
  for (std::size_t p = 0; ready && p < programs.size(); ++p) {
    TimeOne(c, root, programs[p].second, false, &*ready, references[p]);
    if (references[p].empty()) {
      std::fprintf(stderr, "quillmere_mapped: %s showed no window\n", programs[p].first.c_str());
      return 1;
    }
  }
  pid_t hog = 0;
  if (busy) hog = Spawn("while :; do :; done");

  std::vector<std::vector<double>> times(programs.size());
  for (int r = 0; r < runs; ++r)
    for (std::size_t p = 0; p < programs.size(); ++p) {
      times[p].push_back(TimeOne(c, root, programs[p].second, popup, ready ? &*ready : nullptr, references[p]));
      if (popup && std::system(after.c_str()) != 0)
        std::fprintf(stderr, "quillmere_mapped: %s failed\n", after.c_str());
      ::usleep(200'000);  // the killed program's memory goes back first
    }
  if (hog) KillGroup(hog);

  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double>& t = times[p];
    std::sort(t.begin(), t.end());
    const bool failed = t.front() < 0;
    const std::size_t p95 = std::min(t.size() - 1, (t.size() * 95 + 99) / 100 - 1);
    std::printf("%s: median %.1f ms, p95 %.1f ms, min %.1f ms (%d runs%s%s)\n", programs[p].first.c_str(),
                t[t.size() / 2], t[p95], t.front(), runs, busy ? ", one core busy" : "", failed ? ", SOME FAILED" : "");
  }
  xcb_disconnect(c);
  return 0;
}
