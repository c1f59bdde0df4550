// Stopping this test process (SIGSTOP, as a debugger or a frozen session
// stops a program) while another process writes a file it holds a lease on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillmere::testing {

// Stops this process while a shell runs `command` (in the working folder),
// and wakes it once the command has ended. A write that breaks one of this
// process's leases waits out the kernel's lease-break time, unanswered; that
// time is 3 s meanwhile where it can be set (as root), and put back after.
// It is the whole system's: tests that lower it take turns (a lock file), and
// the time stays long enough for the guards of other programs to answer.
// True when the command succeeded.
inline bool StopWhile(const std::string& command) {
  constexpr const char* kBreakTime = "/proc/sys/fs/lease-break-time";
  const int turn = ::open("/tmp/quillmere-lease-break-time.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (turn >= 0) ::flock(turn, LOCK_EX);
  char old[32] = {};
  if (FILE* in = std::fopen(kBreakTime, "r")) {
    if (!std::fgets(old, sizeof old, in)) old[0] = '\0';
    std::fclose(in);
  }
  auto set = [kBreakTime](const char* value) {
    FILE* out = std::fopen(kBreakTime, "w");
    if (!out) return false;
    const bool written = std::fputs(value, out) >= 0;
    return std::fclose(out) == 0 && written;
  };
  const bool lowered = old[0] != '\0' && set("3\n");
  const std::string done = "/tmp/quillmere-stopped-" + std::to_string(::getpid());
  std::remove(done.c_str());
  // Waits until this process is seen stopped, so that it cannot answer.
  const std::string pid = std::to_string(::getpid());
  const std::string helper = "(while [ \"$(cut -d' ' -f3 /proc/" + pid + "/stat)\" != T ]; do sleep 0.01; done; (" +
                             command + ") && touch '" + done + "'; kill -CONT " + pid + ") >/dev/null 2>&1 &";
  const bool started = std::system(helper.c_str()) == 0;
  if (started) ::raise(SIGSTOP);
  if (lowered) set(old);
  const bool succeeded = started && ::access(done.c_str(), F_OK) == 0;
  std::remove(done.c_str());
  if (turn >= 0) ::close(turn);
  return succeeded;
}

}  // namespace quillmere::testing
