#include "ocr/PointerReader.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>

extern char** environ;

namespace quillmere::ocr {

PointerReader::~PointerReader() { Stop(); }

void PointerReader::Start() {
  std::lock_guard lock(mutex_);
  if (socket_ < 0) StartLocked();
}

void PointerReader::StartLocked() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw ReaderError(std::string("cannot start the picture reader: ") + std::strerror(errno));
  if (serve_) {
    // Nothing buffered here is written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int error = errno;
      ::close(pair[0]);
      ::close(pair[1]);
      throw ReaderError(std::string("cannot start the picture reader: ") + std::strerror(error));
    }
    if (pid == 0) {
      ::close(pair[0]);
      int status = 1;
      try {
        status = serve_(pair[1]);
      } catch (...) {
      }
      ::_exit(status);
    }
    ::close(pair[1]);
    pid_ = pid;
    socket_ = pair[0];
    return;
  }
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
    throw ReaderError("cannot start the picture reader " + program_ + ": " + std::strerror(error));
  }
  pid_ = pid;
  socket_ = pair[0];
}

WordsAtPointer PointerReader::Read(const ReadRequest& request, std::chrono::milliseconds deadline) {
  std::lock_guard lock(mutex_);
  const Deadline end = Clock::now() + deadline;
  if (socket_ < 0) StartLocked();
  try {
    if (!SendRequest(socket_, request, end)) {
      // It stopped since the last read: another is started for this one.
      StopLocked();
      StartLocked();
      if (!SendRequest(socket_, request, end)) throw ReaderError("the picture reader stopped");
    }
    std::optional<WordsAtPointer> words = ReceiveWords(socket_, end);
    if (!words) throw ReaderError("the picture reader stopped");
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
