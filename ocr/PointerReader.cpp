#include "ocr/PointerReader.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <spawn.h>

extern char** environ;

namespace quillmere::ocr {
namespace {

// Bounds of a message: no screen is larger, no reading longer.
constexpr std::uint64_t kMaxPixels = 40'000'000;
constexpr std::uint32_t kMaxCount = 1'000'000;
constexpr std::uint32_t kMaxText = 1 << 20;

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes: false at the end of the stream before the
// first byte, ReaderError when it ends within them.
bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ReaderError(std::string("cannot read from the screen's reader: ") + std::strerror(errno));
    if (n == 0) {
      if (got == 0) return false;
      throw ReaderError("the screen's reader stopped in the middle of a message");
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A message in the making, sent whole.
class Out {
 public:
  template <typename T>
  void Put(T value) {
    const char* p = reinterpret_cast<const char*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }
  void Put(const std::string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Put(const std::vector<Reading>& readings) {
    Put(static_cast<std::uint32_t>(readings.size()));
    for (const Reading& r : readings) {
      Put(r.text);
      Put(r.cost);
    }
  }
  bool Send(int fd) const { return WriteAll(fd, bytes_.data(), bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

class In {
 public:
  explicit In(int fd) : fd_(fd) {}
  template <typename T>
  T Get() {
    T value{};
    Must(ReadAll(fd_, &value, sizeof value));
    return value;
  }
  std::uint32_t Count(std::uint32_t max) {
    const auto n = Get<std::uint32_t>();
    if (n > max) throw ReaderError("the screen's reader sent a message out of bounds");
    return n;
  }
  std::string Text() {
    std::string text(Count(kMaxText), '\0');
    Must(ReadAll(fd_, text.data(), text.size()));
    return text;
  }
  std::vector<Reading> Readings() {
    std::vector<Reading> readings(Count(kMaxCount));
    for (Reading& r : readings) {
      r.text = Text();
      r.cost = Get<float>();
    }
    return readings;
  }

 private:
  static void Must(bool read) {
    if (!read) throw ReaderError("the screen's reader stopped in the middle of a message");
  }
  int fd_;
};

enum : std::uint8_t { kWords = 1, kFailure = 2 };

}  // namespace

bool SendPixels(int fd, const ScreenPixels& pixels) {
  Out out;
  out.Put(pixels.width);
  out.Put(pixels.height);
  out.Put(pixels.pointerX);
  out.Put(pixels.pointerY);
  return out.Send(fd) && WriteAll(fd, pixels.bgrx.data(), pixels.bgrx.size());
}

std::optional<ScreenPixels> ReceivePixels(int fd) {
  ScreenPixels pixels;
  if (!ReadAll(fd, &pixels.width, sizeof pixels.width)) return std::nullopt;
  In in(fd);
  pixels.height = in.Get<std::uint32_t>();
  pixels.pointerX = in.Get<int>();
  pixels.pointerY = in.Get<int>();
  const std::uint64_t count = std::uint64_t{pixels.width} * pixels.height;
  if (count > kMaxPixels) throw ReaderError("the picture sent to the screen's reader is too large");
  pixels.bgrx.resize(count * 4);
  if (!ReadAll(fd, pixels.bgrx.data(), pixels.bgrx.size()))
    throw ReaderError("the picture sent to the screen's reader was cut short");
  return pixels;
}

bool SendWords(int fd, const WordsAtPointer& words) {
  Out out;
  out.Put(std::uint8_t{kWords});
  out.Put(static_cast<std::uint32_t>(words.words.size()));
  for (const ReadWord& w : words.words) {
    for (int v : {w.box.x, w.box.y, w.box.width, w.box.height, w.line}) out.Put(v);
    out.Put(w.text);
    out.Put(w.confidence);
    out.Put(w.readings);
  }
  out.Put(static_cast<std::uint32_t>(words.nearest));
  out.Put(words.readings);
  return out.Send(fd);
}

bool SendFailure(int fd, const std::string& message) {
  Out out;
  out.Put(std::uint8_t{kFailure});
  out.Put(message);
  return out.Send(fd);
}

std::optional<WordsAtPointer> ReceiveWords(int fd) {
  std::uint8_t kind = 0;
  if (!ReadAll(fd, &kind, sizeof kind)) return std::nullopt;
  In in(fd);
  if (kind == kFailure) throw ReaderFailure(in.Text());
  if (kind != kWords) throw ReaderError("the screen's reader sent a message of no known kind");
  WordsAtPointer words;
  words.words.resize(in.Count(kMaxCount));
  for (ReadWord& w : words.words) {
    for (int* v : {&w.box.x, &w.box.y, &w.box.width, &w.box.height, &w.line}) *v = in.Get<int>();
    w.text = in.Text();
    w.confidence = in.Get<float>();
    w.readings = in.Readings();
  }
  words.nearest = in.Get<std::uint32_t>();
  words.readings = in.Readings();
  if (!words.words.empty() && words.nearest >= words.words.size())
    throw ReaderError("the screen's reader sent a message out of bounds");
  return words;
}

PointerReader::~PointerReader() { Stop(); }

void PointerReader::Start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw ReaderError(std::string("cannot start the screen's reader: ") + std::strerror(errno));
  // The socket is its input and output, and nothing else of this process
  // (no file, no lock) is open in it; its signals are as a new program's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (error != 0) {
    ::close(pair[0]);
    throw ReaderError("cannot start the screen's reader " + program_ + ": " + std::strerror(error));
  }
  pid_ = pid;
  socket_ = pair[0];
}

WordsAtPointer PointerReader::Read(const ScreenPixels& pixels, std::chrono::milliseconds deadline) {
  std::lock_guard lock(mutex_);
  if (socket_ < 0) Start();
  try {
    if (!SendPixels(socket_, pixels)) {
      // It stopped since the last read: another is started for this one.
      StopLocked();
      Start();
      if (!SendPixels(socket_, pixels)) throw ReaderError("the screen's reader stopped");
    }
    pollfd answer{socket_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&answer, 1, static_cast<int>(deadline.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) throw ReaderError("the screen's reader did not answer in time");
    std::optional<WordsAtPointer> words = ReceiveWords(socket_);
    if (!words) throw ReaderError("the screen's reader stopped");
    return std::move(*words);
  } catch (const ReaderFailure&) {
    throw;
  } catch (const ReaderError&) {
    // The process is ended; the next read starts another.
    StopLocked();
    throw;
  }
}

void PointerReader::Stop() {
  std::lock_guard lock(mutex_);
  StopLocked();
}

void PointerReader::StopLocked() {
  if (socket_ < 0) return;
  // The end of its input ends the process; one that does not end at once
  // (still reading a picture) is ended.
  ::close(socket_);
  socket_ = -1;
  int status = 0;
  for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(2000);
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

bool PointerReader::running() const {
  std::lock_guard lock(mutex_);
  return socket_ >= 0;
}

pid_t PointerReader::pid() const {
  std::lock_guard lock(mutex_);
  return pid_;
}

}  // namespace quillmere::ocr
