#include "core/file/FileVersions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "core/file/Checksum.h"
#include "core/file/DataHome.h"
#include "core/file/FileError.h"
#include "core/file/FileRead.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateSuffix = ".state";
constexpr std::string_view kStateMagic = "quillmere-version 1";

// Whether the folder open at `fd` is this user's and nobody else may enter it.
bool Private(int fd) noexcept {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

Fd OpenFolder(const fs::path& folder, bool create) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno == ENOENT && create && (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST))
    fd = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd && Private(fd.get()) ? std::move(fd) : Fd();
}

fs::path BesideStore(const fs::path& dataPath) { return Sibling(dataPath, ".versions"); }

std::optional<fs::path> HomeStore(const fs::path& dataPath) {
  const std::optional<fs::path> home = DataHome();
  if (!home) return std::nullopt;
  std::error_code ec;
  const fs::path whole = fs::weakly_canonical(fs::absolute(dataPath, ec), ec);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, ChecksumOf(whole.string()));
  return *home / "versions" / (dataPath.filename().string() + "-" + hash);
}

// Makes the folders of the data home's store, the last ones private.
void MakeHomeStore(const fs::path& store) {
  std::error_code ec;
  fs::create_directories(store.parent_path().parent_path(), ec);
  ::mkdir(store.parent_path().c_str(), 0700);
  ::mkdir(store.c_str(), 0700);
}

const char* KindName(VersionKind kind) noexcept {
  switch (kind) {
    case VersionKind::Replaced:
      return "replaced";
    case VersionKind::Foreign:
      return "foreign";
    case VersionKind::Copy:
      return "copy";
    case VersionKind::Known:
      return "known";
  }
  return "copy";
}

std::optional<VersionKind> KindNamed(std::string_view name) noexcept {
  for (const VersionKind k : {VersionKind::Replaced, VersionKind::Foreign, VersionKind::Copy, VersionKind::Known})
    if (name == KindName(k)) return k;
  return std::nullopt;
}

std::string StateText(const VersionState& s) {
  char text[256];
  const int n =
      std::snprintf(text, sizeof text, "%.*s\n%s %d %" PRIu64 " %lld.%09ld\n", static_cast<int>(kStateMagic.size()),
                    kStateMagic.data(), KindName(s.kind), s.taken ? 1 : 0, s.size,
                    static_cast<long long>(s.mtime.tv_sec), static_cast<long>(s.mtime.tv_nsec));
  std::string out(text, static_cast<std::size_t>(n));
  if (s.cut) {
    std::snprintf(text, sizeof text, "cut %" PRIu64 " %016" PRIx64 "\n", s.cut->length, s.cut->sum);
    out += text;
  }
  return out;
}

std::optional<VersionState> ParseState(std::string_view text) {
  if (!text.starts_with(kStateMagic) || text.size() > 512) return std::nullopt;
  const std::string copy(text.substr(kStateMagic.size()));
  char kind[16];
  int taken = 0, used = 0;
  unsigned long long size = 0;
  long long seconds = 0;
  long nanos = 0;
  if (std::sscanf(copy.c_str(), " %15s %d %llu %lld.%ld%n", kind, &taken, &size, &seconds, &nanos, &used) != 5)
    return std::nullopt;
  const std::optional<VersionKind> k = KindNamed(kind);
  if (!k) return std::nullopt;
  VersionState s;
  s.kind = *k;
  s.taken = taken != 0;
  s.size = size;
  s.mtime = {static_cast<time_t>(seconds), nanos};
  unsigned long long length = 0, sum = 0;
  if (std::sscanf(copy.c_str() + used, " cut %llu %llx", &length, &sum) == 2) s.cut = LineMark{length, sum};
  return s;
}

// The time a version's name gives, in seconds since the epoch.
std::optional<time_t> TimeOfName(const std::string& name) {
  struct tm t {};
  if (!::strptime(name.c_str(), "%Y%m%dT%H%M%S", &t)) return std::nullopt;
  return ::timegm(&t);
}

// Whether `name` is a version's: "YYYYMMDDTHHMMSS." and more.
bool IsVersionName(std::string_view name) noexcept {
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return name.size() > 16 && digits(name.substr(0, 8)) && name[8] == 'T' && digits(name.substr(9, 6)) &&
         name[15] == '.' && !name.ends_with(kStateSuffix) && !name.ends_with(".tmp");
}

// Copies the file `from` into the new file `to` of the store open at `dir`.
bool CopyInto(int dir, const fs::path& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return false;
  const std::optional<Buffer> bytes = ReadWhole(in.get());
  Fd out(::openat(dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!bytes || !out) return false;
  if (WriteAllAt(out.get(), std::string_view(bytes->first.get(), bytes->second), 0) && ::fsync(out.get()) == 0 &&
      out.Close())
    return true;
  ::unlinkat(dir, to.c_str(), 0);
  return false;
}

}  // namespace

std::optional<time_t> TimeKept(const Version& version) { return TimeOfName(version.name); }

LineMark MarkOf(std::string_view line) noexcept { return {line.size(), ChecksumOf(line)}; }

std::optional<LineMark> CutLineOf(std::string_view text) noexcept {
  if (text.empty() || text.back() == '\n' || text.back() == '\r') return std::nullopt;
  const std::size_t start = text.find_last_of("\r\n");
  return MarkOf(start == std::string_view::npos ? text : text.substr(start + 1));
}

std::optional<VersionStore> VersionStore::Open(const fs::path& dataPath, bool create) {
  if (Fd fd = OpenFolder(BesideStore(dataPath), create)) return VersionStore(BesideStore(dataPath), std::move(fd));
  const std::optional<fs::path> home = HomeStore(dataPath);
  if (!home) return std::nullopt;
  if (create) MakeHomeStore(*home);
  if (Fd fd = OpenFolder(*home, false)) return VersionStore(*home, std::move(fd));
  return std::nullopt;
}

std::vector<VersionStore> VersionStore::All(const fs::path& dataPath) {
  std::vector<VersionStore> stores;
  if (Fd fd = OpenFolder(BesideStore(dataPath), false))
    stores.push_back(VersionStore(BesideStore(dataPath), std::move(fd)));
  if (const std::optional<fs::path> home = HomeStore(dataPath))
    if (Fd fd = OpenFolder(*home, false)) stores.push_back(VersionStore(*home, std::move(fd)));
  return stores;
}

std::vector<Version> VersionStore::List() const {
  std::vector<Version> versions;
  const int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
  if (!d) {
    if (dup >= 0) ::close(dup);
    return versions;
  }
  while (const dirent* e = ::readdir(d)) {
    if (!IsVersionName(e->d_name)) continue;
    Version v;
    v.name = e->d_name;
    v.path = folder_ / v.name;
    v.known = false;
    const std::string state = v.name + std::string(kStateSuffix);
    if (Fd fd{::openat(fd_.get(), state.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)}) {
      char text[512];
      const std::ptrdiff_t n = ReadAt(fd.get(), text, sizeof text, 0);
      if (n > 0)
        if (const std::optional<VersionState> s = ParseState(std::string_view(text, static_cast<std::size_t>(n)))) {
          v.state = *s;
          v.known = true;
        }
    }
    versions.push_back(std::move(v));
  }
  ::closedir(d);
  std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) { return a.name < b.name; });
  return versions;
}

bool VersionStore::Changed(const Version& v) const {
  if (!v.known || (v.state.kind != VersionKind::Replaced && v.state.kind != VersionKind::Foreign)) return false;
  if (!v.state.taken) return true;
  struct stat st {};
  if (::fstatat(fd_.get(), v.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  return static_cast<std::uint64_t>(st.st_size) != v.state.size || st.st_mtim.tv_sec != v.state.mtime.tv_sec ||
         st.st_mtim.tv_nsec != v.state.mtime.tv_nsec;
}

Fd VersionStore::OpenVersion(const Version& v) const {
  return Fd(::openat(fd_.get(), v.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

std::string VersionStore::NewName() {
  static std::atomic<unsigned> serial{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc {};
  ::gmtime_r(&now.tv_sec, &utc);
  char name[96];
  const std::size_t n = std::strftime(name, sizeof name, "%Y%m%dT%H%M%S", &utc);
  std::snprintf(name + n, sizeof name - n, ".%09ldZ-%ld-%u", static_cast<long>(now.tv_nsec),
                static_cast<long>(::getpid()), serial.fetch_add(1));
  return name;
}

bool VersionStore::WriteState(const std::string& name, const VersionState& state, bool replace) {
  const std::string text = StateText(state);
  const std::string final = name + std::string(kStateSuffix);
  const std::string written = replace ? final + "." + std::to_string(::getpid()) + ".tmp" : final;
  Fd fd(::openat(fd_.get(), written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  if (!WriteAllAt(fd.get(), text, 0) || !fd.Close() ||
      (replace && ::renameat(fd_.get(), written.c_str(), fd_.get(), final.c_str()) != 0)) {
    const int error = errno;
    ::unlinkat(fd_.get(), written.c_str(), 0);
    errno = error;
    return false;
  }
  return true;
}

std::optional<Version> VersionStore::Take(const fs::path& from, const VersionState& state, bool link) {
  // The state first: a version is only ever taken into the dictionary with
  // what its state says was taken already.
  const std::string name = NewName();
  if (!WriteState(name, state, false)) return std::nullopt;
  const std::string stateName = name + std::string(kStateSuffix);
  const int moved = link ? ::linkat(AT_FDCWD, from.c_str(), fd_.get(), name.c_str(), 0)
                         : ::renameat(AT_FDCWD, from.c_str(), fd_.get(), name.c_str());
  if (moved != 0) {
    if (errno != EXDEV || !CopyInto(fd_.get(), from, name)) {
      ::unlinkat(fd_.get(), stateName.c_str(), 0);
      return std::nullopt;
    }
    if (!link) ::unlink(from.c_str());
  }
  return Version{name, state, true, folder_ / name};
}

Version VersionStore::Keep(std::string_view text, VersionKind kind) {
  VersionState state;
  state.kind = kind;
  state.size = text.size();
  const std::string name = NewName();
  const std::string cannot = Quoted("Unable to create file ", (folder_ / name).string());
  if (!WriteState(name, state, false))
    throw FileError(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? "Stream write error" : cannot);
  Fd fd(::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool made = static_cast<bool>(fd);
  if (!made || !WriteAllAt(fd.get(), text, 0) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    ::unlinkat(fd_.get(), name.c_str(), 0);
    ::unlinkat(fd_.get(), (name + std::string(kStateSuffix)).c_str(), 0);
    throw FileError(made ? "Stream write error" : cannot);
  }
  ::fsync(fd_.get());
  return Version{name, state, true, folder_ / name};
}

void VersionStore::Record(Version& version, const VersionState& state) {
  if (WriteState(version.name, state, true)) version.state = state;
}

void VersionStore::Prune() {
  const std::vector<Version> versions = List();
  const time_t now = ::time(nullptr);
  const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(kMaxVersionAge).count();
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const Version& v = versions[i];
    const std::optional<time_t> at = TimeOfName(v.name);
    const bool surplus = versions.size() - i > kMaxVersions;
    const bool old = at && now - *at > maxAge;
    if ((!surplus && !old) || Changed(v)) continue;
    ::unlinkat(fd_.get(), v.name.c_str(), 0);
    ::unlinkat(fd_.get(), (v.name + std::string(kStateSuffix)).c_str(), 0);
  }
  // State files without a version, and temporary files, that killed programs
  // left a while ago.
  const int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
  if (!d) {
    if (dup >= 0) ::close(dup);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const bool state = name.ends_with(kStateSuffix);
    if (!state && !name.ends_with(".tmp")) continue;
    struct stat st {};
    if (::fstatat(fd_.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || now - st.st_mtim.tv_sec < 60) continue;
    struct stat version {};
    if (state && ::fstatat(fd_.get(), std::string(name.substr(0, name.size() - kStateSuffix.size())).c_str(), &version,
                           AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    ::unlinkat(fd_.get(), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace quillmere::file
