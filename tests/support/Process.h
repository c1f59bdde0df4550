// Other processes for tests that need a real second program: a child that
// runs a body, and a child that holds a lock on a file until it is dropped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <string>

namespace quillmere::testing {

// Runs `body` in a child process and gives its exit status (128 + signal when
// it was killed). An exception out of `body` is status 1.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Makes the calling process another user: `uid`, with `gid` as its group and
// only group. Needs root.
inline bool BecomeUser(uid_t uid, gid_t gid) {
  return ::setgroups(1, &gid) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

enum class LockStyle { FlockShared, FlockExclusive, FcntlRead, FcntlWrite };

// A child process that holds a lock of the given style on `path` until this
// object goes.
class LockHolder {
 public:
  LockHolder(const std::string& path, LockStyle style) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const bool write = style == LockStyle::FcntlWrite;
      const int fd = ::open(path.c_str(), write ? O_RDWR : O_RDONLY);
      bool locked = false;
      if (style == LockStyle::FlockShared || style == LockStyle::FlockExclusive) {
        locked = ::flock(fd, style == LockStyle::FlockShared ? LOCK_SH : LOCK_EX) == 0;
      } else {
        struct flock range {};
        range.l_type = write ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        locked = ::fcntl(fd, F_SETLK, &range) == 0;  // what lockf() takes
      }
      const char c = locked ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 'n';
    held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace quillmere::testing
