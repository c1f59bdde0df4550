/*
 * Names, writes and ages the index files kept in the user's cache folder. A cache file and the
 * note of its data file are tied together only by the hash in their names. Storing writes the
 * cache file first, then the note, then prunes. Pruning relies on modification times, which
 * MarkCacheUsed keeps fresh for files in use.
 */
#include "core/file/Cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "core/Hash.h"
#include "core/file/WholeFile.h"

namespace quillmere {

std::string CacheFilePath(const std::string& fileName, std::string_view kind) {
  std::error_code ec;
  // Different spellings of one path, through links or "..", must hash alike to share a cache file;
  // the weak form also accepts a file that does not exist yet.
  const std::string absolute = std::filesystem::weakly_canonical(fileName, ec).string();
  if (ec || absolute.empty()) return {};
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    dir = std::string(home) + "/.cache";
  } else {
    return {};
  }
  char name[40];
  std::snprintf(name, sizeof name, "-%016llx.idx", static_cast<unsigned long long>(CacheHash(absolute)));
  return dir + "/quillmere/" + std::string(kind) + name;
}

namespace {

constexpr std::time_t kUnusedFor = 30 * 24 * 3600;

// The hash of a cache file's name, <kind>-<16 hex digits>.idx; empty for
// another name.
std::string HashOfName(const std::string& name) {
  // The fixed tail is 21 characters: a dash, 16 digits and ".idx". So the dash sits at size - 21
  // and the digits start at size - 20.
  if (!name.ends_with(".idx") || name.size() < 21 || name[name.size() - 21] != '-') return {};
  const std::string hash = name.substr(name.size() - 20, 16);
  return hash.find_first_not_of("0123456789abcdef") == std::string::npos ? hash : std::string();
}

}  // namespace

bool StoreCacheFile(const std::string& fileName, const std::string& path,
                    std::initializer_list<std::string_view> parts) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  fs::create_directories(folder, ec);
  // Mode 0600 keeps the file private to the user, as it is derived from the user's own data.
  std::optional<file::WholeFileWriter> out = file::WholeFileWriter::Start(path, 0600);
  if (!out) return false;
  for (const std::string_view part : parts)
    if (!out->Write(part)) return false;
  if (out->Commit(file::WholeFileWriter::Put::Replace) != file::Placed::Done) return false;
  const std::string hash = HashOfName(fs::path(path).filename().string());
  const std::string source = fs::weakly_canonical(fileName, ec).string();
  if (!hash.empty() && !ec) {
    const std::string note = (folder / ("source-" + hash + ".path")).string();
    // A note that cannot be written does not fail the store; the cache file then ages out by time
    // alone.
    if (std::optional<file::WholeFileWriter> t = file::WholeFileWriter::Start(note, 0600))
      if (t->Write(source)) t->Commit(file::WholeFileWriter::Put::Replace);
  }
  PruneCache(folder.string());
  return true;
}

void MarkCacheUsed(int fd) noexcept {
  struct stat st {};
  // A null time sets the file's times to now. Skipping files touched within the last day saves a
  // write on each use, and a lag of one day matters little against the 30 days of kUnusedFor.
  if (::fstat(fd, &st) == 0 && st.st_mtime < std::time(nullptr) - 24 * 3600) ::futimens(fd, nullptr);
}

void PruneCache(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::time_t now = std::time(nullptr);
  // Notes are judged only after the whole folder is read, because entries come in no set order and
  // cache files of several kinds can share one note.
  std::set<std::string> served, notes;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("source-") && name.ends_with(".path")) {
      notes.insert(name);
      continue;
    }
    const std::string hash = HashOfName(name);
    struct stat st {};
    // Files with other names are left alone, and so are links and folders, since lstat does not
    // follow a link.
    if (hash.empty() || ::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool gone = st.st_mtime < now - kUnusedFor;
    if (!gone) {
      // The data file it serves, when noted.
      std::ifstream in(fs::path(folder) / ("source-" + hash + ".path"));
      std::string source;
      // Only a definite absence counts: with no note, an empty one, or an error while looking, the
      // cache file stays.
      gone = in && std::getline(in, source) && !source.empty() && !fs::exists(source, ec) && !ec;
    }
    if (gone) {
      ::unlink(e.path().c_str());
    } else {
      served.insert("source-" + hash + ".path");
    }
  }
  for (const std::string& note : notes)
    if (!served.contains(note)) ::unlink((fs::path(folder) / note).c_str());
}

}  // namespace quillmere
