/*
 * Gives a new file the access rights of the one it stands in for. NewFileMode serves when there is
 * no earlier file to copy from, working out what the umask leaves of 0666. CopyIdentity carries
 * over owner, mode and extended attributes, and stops at the first step that fails, leaving
 * earlier changes in place.
 */
#include "core/file/FileIdentity.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace quillmere::file {
namespace {

std::vector<std::string> XattrNames(int fd) {
  std::vector<char> buf(1024);
  for (;;) {
    const ssize_t n = ::flistxattr(fd, buf.data(), buf.size());
    if (n >= 0) {
      std::vector<std::string> names;
      // The names lie end to end, each closed by a zero byte: "user.a" and "user.b" fill 14 bytes,
      // and i goes 0, 7, 14.
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); i += names.back().size() + 1)
        names.emplace_back(buf.data() + i);
      return names;
    }
    // ERANGE means the buffer was too small, so it grows fourfold; another error reads as no
    // attributes.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 4);
  }
}

}  // namespace

mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 022;
      status >> std::oct >> mask;
      // A umask of 022 gives 0644.
      return 0666 & ~static_cast<mode_t>(mask);
    }
  }
  // This changes the mask of the whole process for a moment, which other threads could notice,
  // hence only as a fallback.
  const mode_t mask = ::umask(022);  // no /proc: read it by setting it
  ::umask(mask);
  return 0666 & ~mask;
}

bool CopyIdentity(int from, const struct stat& st, int to) {
  struct stat now {};
  if (::fstat(to, &now) != 0) return false;
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(to, st.st_uid, st.st_gid) != 0) return false;
  // Comes after fchown, which may clear the set-user-ID and set-group-ID bits.
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  const std::vector<std::string> names = XattrNames(from);
  for (const std::string& name : XattrNames(to))  // e.g. a folder's default ACL
    if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(to, name.c_str()) != 0)
      return false;
  std::vector<char> value(256);
  for (const std::string& name : names) {
    ssize_t n;
    while ((n = ::fgetxattr(from, name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE)
      value.resize(value.size() * 4);
    if (n < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) return false;
  }
  return true;
}

}  // namespace quillmere::file
