// Start-up of the dictionary until a typed word's entry is shown, measured
// from outside on an X server without a window manager: from starting the
// program until the pixels of a region of its window show what they show
// once the word typed at its first map is looked up.
//
//   quillmere_ready X,Y,W,H TYPE RUNS NAME=COMMAND... [-- busy]
//     X,Y,W,H  the region, in the window (where the entry is shown)
//     TYPE     an xdotool command that types the word and Enter into the
//              window whose id follows it (as "type --delay 0 word key Return")
//   For each COMMAND (run by /bin/sh), one start first that waits 4 s after
//   typing and keeps the region as the reference; then RUNS starts in turns,
//   each timed until the region matches it. Prints per NAME the median, the
//   95th percentile and the smallest time, in ms. With "-- busy", a busy loop
//   keeps one core busy the whole time.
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

struct Region {
  int x = 0, y = 0, w = 0, h = 0;
};

std::string Pixels(xcb_connection_t* c, xcb_window_t window, const Region& r) {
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

// The top-level window the command maps, or 0 when it exits first or 10 s
// pass.
xcb_window_t WaitForMap(xcb_connection_t* c, xcb_window_t root, pid_t pid, Clock::time_point start) {
  const int fd = xcb_get_file_descriptor(c);
  while (Clock::now() - start < std::chrono::seconds(10)) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c), &std::free);
    if (!event) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return 0;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(fd, &fds);
      timeval tv{0, 1000};
      ::select(fd + 1, &fds, nullptr, nullptr, &tv);
      continue;
    }
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
    if (map->event == root && !map->override_redirect) return map->window;
  }
  return 0;
}

// Starts `command`, types into its window once mapped, and gives the
// milliseconds until the region equals `reference` (or, with an empty
// reference, waits 4 s and stores the region there); -1 when that never
// happens within 20 s.
double TimeOne(xcb_connection_t* c, xcb_window_t root, const std::string& command, const std::string& type,
               const Region& region, std::string& reference) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(command);
  double ms = -1;
  if (const xcb_window_t window = WaitForMap(c, root, pid, start)) {
    const pid_t typist = Spawn("xdotool windowfocus " + std::to_string(window) + " " + type);
    if (reference.empty()) {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      reference = Pixels(c, window, region);
    } else {
      while (Clock::now() - start < std::chrono::seconds(20)) {
        if (Pixels(c, window, region) == reference) {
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
  Region region;
  if (argc < 5 || std::sscanf(argv[1], "%d,%d,%d,%d", &region.x, &region.y, &region.w, &region.h) != 4) {
    std::fprintf(stderr, "usage: quillmere_ready X,Y,W,H TYPE RUNS NAME=COMMAND... [-- busy]\n");
    return 2;
  }
  const std::string type = argv[2];
  const int runs = std::atoi(argv[3]);
  std::vector<std::pair<std::string, std::string>> programs;
  bool busy = false;
  for (int i = 4; i < argc; ++i) {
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
    std::fprintf(stderr, "quillmere_ready: cannot open the display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  std::vector<std::string> references(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    TimeOne(c, root, programs[p].second, type, region, references[p]);
    if (references[p].empty()) {
      std::fprintf(stderr, "quillmere_ready: %s showed no window\n", programs[p].first.c_str());
      return 1;
    }
  }
  pid_t hog = 0;
  if (busy) hog = Spawn("while :; do :; done");
  std::vector<std::vector<double>> times(programs.size());
  for (int r = 0; r < runs; ++r)
    for (std::size_t p = 0; p < programs.size(); ++p) {
      times[p].push_back(TimeOne(c, root, programs[p].second, type, region, references[p]));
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
