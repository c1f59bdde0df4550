#include "core/file/FileLeftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <string_view>

#include "core/file/FileBasics.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;

// Whether `name` in the folder is a temporary of a save of `path`.
bool IsTemporaryName(std::string_view name, std::string_view prefix) noexcept {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp") || name.size() <= prefix.size() + 4) return false;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  return std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TemporaryPrefix(const fs::path& path) {
  std::string prefix = ".";
  prefix.append(path.filename().string()).append(".");
  return prefix;
}

// Whether any process holds a lock on the file `st` describes, from the
// kernel's list; nothing when the list cannot be read.
std::optional<bool> LockedPerKernel(const struct stat& st) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return std::nullopt;
  char line[256];
  char want[64];
  std::snprintf(want, sizeof want, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  bool held = false;
  while (!held && std::fgets(line, sizeof line, locks))
    held = std::string_view(line).find(want) != std::string_view::npos;
  std::fclose(locks);
  return held;
}

// Whether the temporary `file` is held by a running save: under a flock,
// which this user tests by taking it, or, when it may not open the file, by
// the kernel's list of locks. Nothing when that cannot be told.
std::optional<bool> Held(const fs::path& file, Fd& fd, struct stat& st) {
  fd = Fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd) {
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
  }
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return LockedPerKernel(st);
}

// Calls `visit(name)` for every temporary beside `path`.
template <typename Visit>
void ForEachTemporary(const fs::path& path, Visit visit) {
  const std::string prefix = TemporaryPrefix(path);
  DIR* d = ::opendir(FolderOf(path).c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d))
    if (IsTemporaryName(e->d_name, prefix)) visit(std::string(e->d_name));
  ::closedir(d);
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& path) noexcept {
  try {
    const fs::path dir = FolderOf(path);
    ForEachTemporary(path, [&](const std::string& name) {
      const fs::path stale = dir / name;
      Fd fd;
      struct stat st {};
      const std::optional<bool> held = Held(stale, fd, st);
      // The name must still be that file: a new save may have taken it.
      struct stat now {};
      if (held && !*held && ::lstat(stale.c_str(), &now) == 0 && SameFile(now, st)) ::unlink(stale.c_str());
    });
  } catch (...) {
  }
}

fs::path OldRecoveryCopyOf(const fs::path& path) { return Sibling(path, ".old"); }

std::optional<std::string> OldRecoveryCopyNote(const fs::path& path) {
  const fs::path copy = OldRecoveryCopyOf(path);
  struct stat st {};
  if (::lstat(copy.c_str(), &st) != 0) return std::nullopt;
  return Quoted("a recovery copy ", copy.string()) +
         " was not made by this version of Quillmere and was not used; remove it or move it away";
}

std::vector<Leftover> ListLeftovers(const fs::path& path) {
  std::vector<Leftover> found;
  const fs::path dir = FolderOf(path);
  ForEachTemporary(path, [&](const std::string& name) {
    Fd fd;
    struct stat st {};
    const std::optional<bool> held = Held(dir / name, fd, st);
    found.push_back({name, st.st_uid, static_cast<std::uint64_t>(st.st_size), held.value_or(false), false});
  });
  std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.name < b.name; });
  struct stat st {};
  const fs::path copy = OldRecoveryCopyOf(path);
  if (::lstat(copy.c_str(), &st) == 0)
    found.push_back({copy.filename().string(), st.st_uid, static_cast<std::uint64_t>(st.st_size), false, true});
  return found;
}

}  // namespace quillmere::file
