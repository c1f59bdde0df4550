#include "core/file/OpenWriters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

#include "core/file/FileBasics.h"
#include "core/file/FileRead.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;

bool Digits(const char* s) noexcept {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Whether the descriptor `fd` of process `pid` was opened for writing, from
// its fdinfo's octal flags.
bool OpenedForWriting(const std::string& pid, const char* fd) {
  const std::string info = "/proc/" + pid + "/fdinfo/" + fd;
  const Fd in(::open(info.c_str(), O_RDONLY | O_CLOEXEC));
  char text[256];
  const std::ptrdiff_t n = in ? ReadAt(in.get(), text, sizeof text - 1, 0) : -1;
  if (n <= 0) return true;  // gone or hidden: counted as a writer
  text[n] = '\0';
  const char* flags = std::strstr(text, "flags:");
  if (!flags) return true;
  const unsigned long value = std::strtoul(flags + 6, nullptr, 8);
  return (value & O_ACCMODE) != O_RDONLY;
}

// The descriptors of process `pid` that name files below `prefix`.
void ScanProcess(const std::string& pid, const std::string& prefix, std::set<ino_t>& inodes) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!Digits(e->d_name)) continue;
    const std::string link = fds + "/" + e->d_name;
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) < prefix.size() || std::memcmp(target, prefix.data(), prefix.size()))
      continue;
    struct stat st {};
    if (::stat(link.c_str(), &st) == 0 && OpenedForWriting(pid, e->d_name)) inodes.insert(st.st_ino);
  }
  ::closedir(d);
}

}  // namespace

OpenWriters::OpenWriters(const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = fs::canonical(folder, ec).string() + "/";
  if (ec || ::access("/proc/self/fdinfo", R_OK) != 0) return;
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  // This program's own descriptors are its business: the file it just
  // replaced, still open under its lock, is not written into any more.
  const std::string self = std::to_string(::getpid());
  while (const dirent* e = ::readdir(proc))
    if (Digits(e->d_name) && e->d_name != self) ScanProcess(e->d_name, prefix, inodes_);
  ::closedir(proc);
  scanned_ = true;
}

bool OpenWriters::Holds(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return true;
  if (scanned_) return inodes_.count(st.st_ino) > 0;
  // A read lease is refused while the file is open for writing anywhere;
  // it is let go at once.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

}  // namespace quillmere::file
