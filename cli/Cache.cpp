/*
 * Names a cache after a hash of the data file's canonical path, so that relative names and
 * symlinks to one file share a cache, and gives the stored bytes that name only once they are
 * completely written.
 */
#include "Cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "FileSave.h"
#include "HeadwordIndex.h"

namespace quillmere::cli {

std::string CacheFilePath(const std::string& fileName, std::string_view kind) {
  std::error_code ec;
  const std::string absolute = std::filesystem::weakly_canonical(fileName, ec).string();
  if (ec || absolute.empty()) return {};
  std::string dir;
  // A relative value is passed over, or the folder would depend on where the program was started.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    dir = std::string(home) + "/.cache";
  } else {
    return {};
  }
  char name[40];
  std::snprintf(name, sizeof name, "-%016llx.idx", static_cast<unsigned long long>(HashHeadword(absolute)));
  return dir + "/quillmere/" + std::string(kind) + name;
}

bool StoreCacheFile(const std::string& path, std::initializer_list<std::string_view> parts) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::optional<file::Temporary> tmp = file::CreateTemporary(path);
  if (!tmp) return false;
  bool ok = true;
  for (std::string_view part : parts) {
    // A write may take only part of the bytes, so the rest is offered again; n is 0 or less only
    // on failure, since empty parts never get here.
    while (ok && !part.empty()) {
      const ssize_t n = ::write(tmp->fd.get(), part.data(), part.size());
      ok = n > 0;
      if (ok) part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ok = ok && ::rename(tmp->path.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp->path.c_str());
  return ok;
}

}  // namespace quillmere::cli
