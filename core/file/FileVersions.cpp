/*
 * Keeps earlier contents of a data file in a private folder and finds what other programs wrote
 * into them afterwards. Open yields a store bound to a checked folder descriptor, and the later
 * work goes through that descriptor by name. Take and Keep write a version's state before its
 * content. Inspect only reads: it compares a version with its state and line checksums, and the
 * result goes to Record once the lines have been taken. Prune comes last, because versions with
 * lines not yet recorded stay whole. No lock is held and the folder is listed anew, so the order
 * of writes and renames keeps a half-done step readable.
 */
#include "core/file/FileVersions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>

#include "core/Hash.h"
#include "core/file/Checksum.h"
#include "core/file/DataHome.h"
#include "core/file/FileError.h"
#include "core/file/FileRead.h"
#include "core/file/FileSnapshot.h"
#include "core/file/LineDifference.h"
#include "core/file/OpenWriters.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateSuffix = ".state", kSumsSuffix = ".marks", kDiffSuffix = ".diff";
// The old magic has no line break, since ParseOldState reads on from right behind it. The new one
// includes its line break, so the first field starts exactly at its size.
constexpr std::string_view kStateMagic = "quillmere-version 2\n", kOldStateMagic = "quillmere-version 1";
constexpr std::string_view kSumsMagic = "quillmere-marks 1\n";
// A quick look trusts a file's times only once they were this old when
// recorded (in nanoseconds): a write within the file system's time
// granularity (a clock tick) may leave them as they were.
constexpr std::int64_t kSettled = 100'000'000;

std::int64_t Nanos(const timespec& t) noexcept { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::int64_t NowNanos() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanos(now);
}

// Whether the file `st` looks as `s` recorded it, by the quick look.
bool LooksRecorded(const struct stat& st, const VersionState& s) noexcept {
  // The inode is compared too, so another file put at the same name with equal size and times does
  // not pass for the recorded one.
  return st.st_ino == s.ino && static_cast<std::uint64_t>(st.st_size) == s.size &&
         st.st_mtim.tv_sec == s.mtime.tv_sec && st.st_mtim.tv_nsec == s.mtime.tv_nsec;
}

// Whether the folder open at `fd` is this user's and nobody else may enter it.
bool Private(int fd) noexcept {
  struct stat st {};
  // The mask 077 covers the group and other permission bits: 0700 passes, 0750 does not.
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

Fd OpenFolder(const fs::path& folder, bool create) {
  // A symbolic link at the folder's own name is refused. The checks in Private then run on the
  // opened descriptor, so the folder that was checked is the one used, even if the path is changed
  // afterwards.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // EEXIST counts as success: another process may have made the folder between the open and the
  // mkdir. The second open and Private decide whether it is usable.
  if (!fd && errno == ENOENT && create && (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST))
    fd = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd && Private(fd.get()) ? std::move(fd) : Fd();
}

fs::path BesideStore(const fs::path& dataPath) { return Sibling(dataPath, ".versions"); }

std::optional<fs::path> HomeStore(const fs::path& dataPath) {
  const std::optional<fs::path> home = DataHome();
  if (!home) return std::nullopt;
  std::error_code ec;
  // Different spellings of one path must give the same store, so links and dots are resolved
  // before hashing. The weak form also accepts a data file that does not exist yet.
  const fs::path whole = fs::weakly_canonical(fs::absolute(dataPath, ec), ec);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, ChecksumOf(whole.string()));
  // The hash of the whole path keeps data files of the same name in different folders apart.
  return *home / "versions" / (dataPath.filename().string() + "-" + hash);
}

// Makes the folders of the data home's store, the last ones private.
void MakeHomeStore(const fs::path& store) {
  std::error_code ec;
  // For home/versions/name-hash this makes only home and what is above it; the last two folders
  // follow with mode 0700. Errors are not looked at here, because OpenFolder afterwards fails on a
  // folder that is missing or not private.
  fs::create_directories(store.parent_path().parent_path(), ec);
  ::mkdir(store.parent_path().c_str(), 0700);
  ::mkdir(store.c_str(), 0700);
}

// Indexed by the value of VersionKind, so the order must match the enum, and KindNamed's bound
// must grow with it. These words are stored in state files: changing one makes ParseState reject
// the files that have it.
constexpr const char* kKindNames[] = {"replaced", "foreign", "copy", "known"};

std::optional<VersionKind> KindNamed(std::string_view name) noexcept {
  for (int k = 0; k < 4; ++k)
    if (name == kKindNames[k]) return static_cast<VersionKind>(k);
  return std::nullopt;
}

std::string StateText(const VersionState& s) {
  char text[512];
  // The numbers have bounded widths, so this part stays well below 512 bytes and n is the length
  // really written. ParseState reads these lines back and must change together with them. The
  // base, a name, is appended to the string instead of going through the buffer.
  int n = std::snprintf(
      text, sizeof text,
      "%.*skind %s\nseq %" PRIu64 "\nrecorded %d %" PRIu64 " %016" PRIx64 "\nseen %llu %lld.%09ld %lld\n",
      static_cast<int>(kStateMagic.size()), kStateMagic.data(), kKindNames[static_cast<int>(s.kind)], s.seq,
      s.recorded ? 1 : 0, s.size, s.sum, static_cast<unsigned long long>(s.ino), static_cast<long long>(s.mtime.tv_sec),
      static_cast<long>(s.mtime.tv_nsec), static_cast<long long>(s.checked));
  std::string out(text, static_cast<std::size_t>(n));
  if (s.cut) {
    n = std::snprintf(text, sizeof text, "cut %" PRIu64 " %016" PRIx64 "\n", s.cut->length, s.cut->sum);
    out.append(text, static_cast<std::size_t>(n));
  }
  if (!s.base.empty()) out += "base " + s.base + "\n";
  return out;
}

// A state an older program wrote: its kind only; what it held is unknown.
std::optional<VersionState> ParseOldState(const std::string& text) {
  char kind[16];
  // The width 15 leaves room for the terminating null in kind. The state returned has seq 0 and
  // recorded false, so it sorts before the numbered versions and Inspect never takes lines from
  // it.
  if (std::sscanf(text.c_str() + kOldStateMagic.size(), " %15s", kind) != 1) return std::nullopt;
  const std::optional<VersionKind> k = KindNamed(kind);
  if (!k) return std::nullopt;
  VersionState s;
  s.kind = *k;
  return s;
}

std::optional<VersionState> ParseState(std::string_view bytes) {
  if (bytes.size() > 1024) return std::nullopt;
  const std::string text(bytes);
  if (text.starts_with(kOldStateMagic) && !text.starts_with(kStateMagic)) return ParseOldState(text);
  if (!text.starts_with(kStateMagic)) return std::nullopt;
  VersionState s;
  bool kind = false, seq = false;
  // Only lines ended by a line break are read, so a last line cut short is ignored rather than
  // half believed. Lines may come in any order, and unknown ones are skipped.
  for (std::size_t at = kStateMagic.size(), end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    char word[16];
    unsigned long long a = 0, b = 0, ino = 0;
    long long seconds = 0, checked = 0;
    long nanos = 0;
    int recorded = 0;
    // A line counts only when sscanf converted all its fields. "recorded 1 12 00000000000000ff"
    // gives recorded true, size 12 and sum 255, as the sum is read in hexadecimal.
    if (std::sscanf(line.c_str(), "kind %15s", word) == 1) {
      const std::optional<VersionKind> k = KindNamed(word);
      if (!k) return std::nullopt;
      s.kind = *k, kind = true;
    } else if (std::sscanf(line.c_str(), "seq %llu", &a) == 1) {
      s.seq = a, seq = true;
    } else if (std::sscanf(line.c_str(), "recorded %d %llu %llx", &recorded, &a, &b) == 3) {
      s.recorded = recorded != 0, s.size = a, s.sum = b;
    } else if (std::sscanf(line.c_str(), "seen %llu %lld.%ld %lld", &ino, &seconds, &nanos, &checked) == 4) {
      s.ino = static_cast<ino_t>(ino), s.mtime = {static_cast<time_t>(seconds), nanos};
      s.checked = checked;
    } else if (std::sscanf(line.c_str(), "cut %llu %llx", &a, &b) == 2) {
      s.cut = LineMark{a, b};
    } else if (line.starts_with("base ")) {
      s.base = line.substr(5);
    }
  }
  // Kind and sequence are required; the rest keeps its defaults. Without a "recorded" line the
  // version can still be listed and read, but Inspect leaves it alone.
  if (!kind || !seq) return std::nullopt;
  return s;
}

bool AllDigits(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An older program's name: "YYYYMMDDTHHMMSS." and more.
bool IsOldName(std::string_view name) noexcept {
  return name.size() > 16 && AllDigits(name.substr(0, 8)) && name[8] == 'T' && AllDigits(name.substr(9, 6)) &&
         name[15] == '.';
}

// "0000000012.20261218T140000Z" and, from a second writer in the same
// second, more after it.
bool IsNewName(std::string_view name) noexcept {
  // The size is tested first because the fixed positions below rely on it: 10 digits, a point, 8
  // digits, T, 6 digits and Z make 27 characters.
  return name.size() >= 27 && AllDigits(name.substr(0, 10)) && name[10] == '.' && AllDigits(name.substr(11, 8)) &&
         name[19] == 'T' && AllDigits(name.substr(20, 6)) && name[26] == 'Z';
}

bool IsVersionName(std::string_view name) noexcept {
  // The suffixes must be ruled out before the name patterns, which accept anything after the time:
  // "0000000012.20261218T140000Z.state" would otherwise count as a version of its own.
  for (const std::string_view suffix : {kStateSuffix, kSumsSuffix, kDiffSuffix, std::string_view(".tmp")})
    if (name.ends_with(suffix)) return false;
  return IsOldName(name) || IsNewName(name);
}

// The time a version's name gives, in seconds since the epoch.
std::optional<time_t> TimeOfName(const std::string& name) {
  struct tm t {};
  // The offset 11 skips the ten digits and the point of a new name. strptime stops after the
  // seconds, so whatever follows them does no harm.
  const char* at = IsNewName(name) ? name.c_str() + 11 : name.c_str();
  if (!::strptime(at, "%Y%m%dT%H%M%S", &t)) return std::nullopt;
  // The name holds UTC, so timegm is used; mktime would shift the time by the local zone.
  return ::timegm(&t);
}

// Calls `each` with the name of every entry of the folder open at `folder`.
template <typename Each>
void ForEachName(int folder, Each each) {
  // closedir closes the descriptor it was given, so the listing runs on a duplicate and the
  // store's own stays open. The entries "." and ".." are passed on as well, and callers must
  // filter them out.
  const int dup = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
  if (!d) {
    if (dup >= 0) ::close(dup);
    return;
  }
  ::rewinddir(d);  // the duplicate shares the folder's position with `folder`
  while (const dirent* e = ::readdir(d)) each(std::string_view(e->d_name));
  ::closedir(d);
}

// The bytes of the regular file open at `fd`, mapped read-only: compacting
// a version compares two files of the dictionary's size without copying
// them.
class MappedBytes {
 public:
  explicit MappedBytes(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    size_ = static_cast<std::size_t>(st.st_size);
    ok_ = true;
    // mmap refuses a length of zero, so an empty file is ok without a mapping.
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ok_ = false;
      return;
    }
    data_ = static_cast<const char*>(p);
  }
  ~MappedBytes() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  // The destructor unmaps the bytes, so a copy would unmap them twice.
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  bool ok() const noexcept { return ok_; }
  std::string_view bytes() const noexcept { return data_ ? std::string_view(data_, size_) : std::string_view(); }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  // Tells an empty file from one that could not be mapped, since bytes() is empty for both.
  bool ok_ = false;
};

// Copies the file `from` into the new file `to` of the store open at `dir`.
bool CopyInto(int dir, const fs::path& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return false;
  const std::optional<Buffer> bytes = ReadWhole(in.get());
  Fd out(::openat(dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!bytes || !out) return false;
  // Take deletes the source once this returns true, so the copy must be on disk before that.
  if (WriteAllAt(out.get(), std::string_view(bytes->first.get(), bytes->second), 0) && ::fsync(out.get()) == 0 &&
      out.Close())
    return true;
  ::unlinkat(dir, to.c_str(), 0);
  return false;
}

// The lines of `text`, each with whether a line break ends it: CR LF, a lone
// CR and LF each end a line.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  // "a\r\nb\rc" gives "a" and "b" as ended lines, then "c" as unended. A line break at the very
  // end adds no empty line after it, and empty text gives no lines.
  const char* const data = text.data();
  const std::size_t n = text.size();
  std::size_t at = 0;
  while (at < n) {
    const char* lf = static_cast<const char*>(std::memchr(data + at, '\n', n - at));
    const std::size_t end = lf ? static_cast<std::size_t>(lf - data) : n;
    const char* cr = static_cast<const char*>(std::memchr(data + at, '\r', end - at));
    // The search for CR stops at the next LF. A CR directly before that LF belongs to the pair and
    // is dropped below; one further ahead ends a line by itself.
    if (cr && (!lf || cr + 1 < lf)) {  // a lone CR ends this line
      each(text.substr(at, static_cast<std::size_t>(cr - data) - at), true);
      at = static_cast<std::size_t>(cr - data) + 1;
    } else if (!lf) {
      each(text.substr(at), false);
      return;
    } else {
      each(text.substr(at, (cr ? end - 1 : end) - at), true);
      at = end + 1;
    }
  }
}

}  // namespace

std::optional<time_t> TimeKept(const Version& version) { return TimeOfName(version.name); }

bool KeptBefore(const Version& a, const Version& b) noexcept {
  // Versions from an older program have sequence 0 and come first, ordered by the time their names
  // begin with. Two writers listing the store at once can pick the same number, and the name then
  // settles the order.
  if (a.state.seq != b.state.seq) return a.state.seq < b.state.seq;
  return a.name < b.name;
}

LineMark MarkOf(std::string_view line) noexcept { return {line.size(), CacheHash(line)}; }

std::optional<LineMark> CutLineOf(std::string_view text) noexcept {
  if (text.empty() || text.back() == '\n' || text.back() == '\r') return std::nullopt;
  // CR and LF both bound the line: "a\nbc" gives the mark of "bc", with length 2.
  const std::size_t start = text.find_last_of("\r\n");
  return MarkOf(start == std::string_view::npos ? text : text.substr(start + 1));
}

std::vector<std::uint64_t> LineSums(std::string_view text) {
  std::vector<std::uint64_t> sums;
  ForEachLine(text, [&](std::string_view line, bool) { sums.push_back(CacheHash(line)); });
  return sums;
}

std::optional<VersionStore> VersionStore::Open(const fs::path& dataPath, bool create) {
  // The store in the data home is tried whenever this folder cannot be used: missing, impossible
  // to make, a link, or open to others.
  if (Fd fd = OpenFolder(BesideStore(dataPath), create)) return VersionStore(BesideStore(dataPath), std::move(fd));
  const std::optional<fs::path> home = HomeStore(dataPath);
  if (!home) return std::nullopt;
  if (create) MakeHomeStore(*home);
  if (Fd fd = OpenFolder(*home, false)) return VersionStore(*home, std::move(fd));
  return std::nullopt;
}

// Both stores can exist, as Open may fall back at one time and not at another. Each counts its own
// sequence, so versions from different stores cannot be ordered with KeptBefore.
std::vector<VersionStore> VersionStore::All(const fs::path& dataPath) {
  std::vector<VersionStore> stores;
  if (Fd fd = OpenFolder(BesideStore(dataPath), false))
    stores.push_back(VersionStore(BesideStore(dataPath), std::move(fd)));
  if (const std::optional<fs::path> home = HomeStore(dataPath))
    if (Fd fd = OpenFolder(*home, false)) stores.push_back(VersionStore(*home, std::move(fd)));
  return stores;
}

std::vector<Version> VersionStore::List() const {
  std::map<std::string, bool> found;  // name: whole
  ForEachName(fd_.get(), [&](std::string_view name) {
    if (IsVersionName(name)) {
      found[std::string(name)] = true;
    } else if (name.ends_with(kDiffSuffix)) {
      const std::string base(name.substr(0, name.size() - kDiffSuffix.size()));
      // While Compact works, a version can have both its whole file and its differences. emplace
      // does not overwrite and the assignment above does, so the whole file wins in whatever order
      // the folder is read.
      if (IsVersionName(base)) found.emplace(base, false);
    }
  });
  std::vector<Version> versions;
  for (const auto& [name, whole] : found) {
    Version v;
    v.name = name;
    v.whole = whole;
    v.path = folder_ / (whole ? name : name + std::string(kDiffSuffix));
    v.known = false;
    const std::string state = name + std::string(kStateSuffix);
    // O_NONBLOCK keeps the open from waiting should the name be a pipe.
    if (Fd fd{::openat(fd_.get(), state.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)}) {
      char text[1024];
      const std::ptrdiff_t n = ReadAt(fd.get(), text, sizeof text, 0);
      if (n > 0)
        if (std::optional<VersionState> s = ParseState(std::string_view(text, static_cast<std::size_t>(n)))) {
          v.state = std::move(*s);
          v.known = true;
        }
    }
    // strtoull stops at the point, so "0000000012.20261218T140000Z" gives 12. An unreadable state
    // thus costs the version neither its place nor its number, which NewName will not give out
    // again.
    if (!v.known && IsNewName(name)) v.state.seq = std::strtoull(name.c_str(), nullptr, 10);
    versions.push_back(std::move(v));
  }
  // The map's order by name is not enough: an old name starting with a year such as 2026 sorts
  // after "0000000012", yet belongs before it.
  std::sort(versions.begin(), versions.end(), KeptBefore);
  return versions;
}

Fd VersionStore::OpenVersion(const Version& v) const {
  const std::string file = v.whole ? v.name : v.name + std::string(kDiffSuffix);
  return Fd(::openat(fd_.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

std::optional<std::string> VersionStore::Content(const Version& v) const {
  // The chain runs from the wanted version to the first whole one. With 10 kept as differences
  // from 11, and 11 from 12, it is 10, 11, 12; the loop below reads 12, rebuilds 11 from it, then
  // 10.
  std::vector<Version> chain{v};
  const std::vector<Version> all = v.whole ? std::vector<Version>() : List();
  while (!chain.back().whole) {
    const auto base =
        std::find_if(all.begin(), all.end(), [&](const Version& o) { return o.name == chain.back().state.base; });
    // The size test ends the walk when bases point round in a circle. A version whose state could
    // not be read has an empty base, which matches no name, so it gives nothing.
    if (base == all.end() || chain.size() > all.size()) return std::nullopt;
    chain.push_back(*base);
  }
  std::optional<std::string> text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Fd fd = OpenVersion(*it);
    const std::optional<Buffer> bytes = fd ? ReadWhole(fd.get()) : std::nullopt;
    if (!bytes) return std::nullopt;
    const std::string_view read(bytes->first.get(), bytes->second);
    // An optional marks the first step, not an empty string: an empty whole version is still a
    // valid base for the differences that follow.
    text = text ? ApplyDifference(read, *text) : std::string(read);
    if (!text) return std::nullopt;
  }
  return text;
}

Inspection VersionStore::Inspect(const Version& v) const {
  Inspection found;
  found.next = v.state;
  const VersionState& s = v.state;
  if (!v.known || !v.whole || !s.recorded || (s.kind != VersionKind::Replaced && s.kind != VersionKind::Foreign))
    return found;
  const Fd fd = OpenVersion(v);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
  // Matching times are believed only with enough distance: modified at 5.00 s and checked at 5.04
  // s leaves 40 ms, so the content is read; checked at 5.20 s, it is not.
  if (LooksRecorded(st, s) && s.checked - Nanos(s.mtime) >= kSettled) return found;
  // A program still writing it begins by emptying it: until it is as long as
  // what was recorded, it is still being written.
  Snapshot now = ReadAtRest(fd.get(), v.path.string(), {.knownSize = s.size});
  const std::string_view text(now.text.first.get(), now.text.second);
  found.next.ino = now.st.st_ino;
  found.next.mtime = now.st.st_mtim;
  found.next.checked = NowNanos();
  // Only the times had changed. next already carries the new ones, so recording it lets the
  // following quick look succeed.
  if (text.size() == s.size && CacheHash(text) == s.sum) return found;
  found.written = true;
  found.next.size = text.size();
  found.next.sum = CacheHash(text);
  found.next.cut = CutLineOf(text);
  // Without the record of its lines (lost in a crash), no line of it can be
  // told to be new: nothing is taken.
  std::optional<std::vector<std::uint64_t>> was = ReadSums(v.name);
  // The old state goes back as next, so recording this result does not claim the new content as
  // taken.
  if (!was) return Inspection{false, {}, 0, false, v.state, {}};
  std::vector<std::uint64_t>& before = *was;
  std::sort(before.begin(), before.end());
  ForEachLine(text, [&](std::string_view line, bool whole) {
    const std::uint64_t sum = CacheHash(line);
    found.sums.push_back(sum);
    // An unended last line is not added, since its writer may be in the middle of it. Its mark is
    // kept in next.cut instead.
    if (whole && !std::binary_search(before.begin(), before.end(), sum)) found.added.emplace_back(line);
  });
  std::sort(found.sums.begin(), found.sums.end());
  // Counts recorded entries, not distinct lines: a line recorded twice and now gone counts 2, but
  // 0 if it is still there once.
  for (const std::uint64_t sum : before)
    if (!std::binary_search(found.sums.begin(), found.sums.end(), sum)) ++found.removed;
  // If the recorded text ended in "hel" and the file now has "hello" there, no line has the old
  // mark and the cut line counts as finished. The same holds when that line was taken out.
  if (s.cut) {
    bool there = false;
    ForEachLine(text, [&](std::string_view line, bool) { there = there || MarkOf(line) == *s.cut; });
    found.cutFinished = !there;
  }
  return found;
}

std::string VersionStore::NewName(VersionState& state) const {
  // Also sets state.seq, so this must run before the state is written. An empty store starts at 1;
  // with 11 as the highest number the name begins with "0000000012".
  std::uint64_t last = 0;
  for (const Version& v : List()) last = std::max(last, v.state.seq);
  state.seq = last + 1;
  const time_t now = ::time(nullptr);
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &utc);
  char name[64];
  std::snprintf(name, sizeof name, "%010" PRIu64 ".%s", state.seq, when);
  return name;
}

bool VersionStore::WriteNew(const std::string& name, std::string_view bytes, bool sync) const {
  // The bytes go to a temporary name and are renamed into place, so a reader finds the old file or
  // the complete new one. The process id keeps programs writing the same name apart, and
  // RemoveLeftovers clears what a killed one leaves.
  const std::string written = name + "." + std::to_string(::getpid()) + ".tmp";
  Fd fd(::openat(fd_.get(), written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  if (!WriteAllAt(fd.get(), bytes, 0) || (sync && ::fsync(fd.get()) != 0) || !fd.Close() ||
      ::renameat(fd_.get(), written.c_str(), fd_.get(), name.c_str()) != 0) {
    // unlinkat may change errno, and Keep picks its error message from the value of the failed
    // write.
    const int error = errno;
    ::unlinkat(fd_.get(), written.c_str(), 0);
    errno = error;
    return false;
  }
  return true;
}

bool VersionStore::WriteState(const std::string& name, const VersionState& state) const {
  return WriteNew(name + std::string(kStateSuffix), StateText(state));
}

bool VersionStore::WriteSums(const std::string& name, const std::vector<std::uint64_t>& sums) const {
  std::string bytes(kSumsMagic);
  bytes.resize(kSumsMagic.size() + 8 * sums.size());
  // The sums are stored as raw 8-byte values in the machine's byte order: three lines take 18 + 24
  // = 42 bytes. An empty vector may have a null data pointer, which memcpy must not be given.
  if (!sums.empty()) std::memcpy(bytes.data() + kSumsMagic.size(), sums.data(), 8 * sums.size());
  // Not synced: lost in a crash, they only keep the version's lines from
  // being taken.
  return WriteNew(name + std::string(kSumsSuffix), bytes, false);
}

std::optional<std::vector<std::uint64_t>> VersionStore::ReadSums(const std::string& name) const {
  const std::string file = name + std::string(kSumsSuffix);
  const Fd fd(::openat(fd_.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const std::optional<Buffer> bytes = fd ? ReadWhole(fd.get()) : std::nullopt;
  if (!bytes) return std::nullopt;
  const std::string_view text(bytes->first.get(), bytes->second);
  // The magic is checked first so that the subtraction cannot wrap. A remainder means a file cut
  // short. Nothing is different from an empty vector here: Inspect takes no line without marks,
  // but every ended line when the record is empty.
  if (!text.starts_with(kSumsMagic) || (text.size() - kSumsMagic.size()) % 8) return std::nullopt;
  std::vector<std::uint64_t> sums((text.size() - kSumsMagic.size()) / 8);
  // Copied rather than read in place, because the values start 18 bytes into the buffer and need
  // not be aligned.
  if (!sums.empty()) std::memcpy(sums.data(), text.data() + kSumsMagic.size(), 8 * sums.size());
  return sums;
}

std::optional<Version> VersionStore::Take(const fs::path& from, VersionState state,
                                          const std::vector<std::uint64_t>& sums, bool link) {
  // The state and the marks first: a version is only ever taken into the
  // dictionary against what they say it held.
  const std::string name = NewName(state);
  const std::string stateName = name + std::string(kStateSuffix), sumsName = name + std::string(kSumsSuffix);
  state.checked = NowNanos();
  if (!WriteState(name, state)) return std::nullopt;
  if (state.recorded && !WriteSums(name, sums)) {
    ::unlinkat(fd_.get(), stateName.c_str(), 0);
    return std::nullopt;
  }
  // Both calls keep the inode, so a program that has the file open writes on into the version. A
  // link leaves the name at from in place.
  const int moved = link ? ::linkat(AT_FDCWD, from.c_str(), fd_.get(), name.c_str(), 0)
                         : ::renameat(AT_FDCWD, from.c_str(), fd_.get(), name.c_str());
  if (moved != 0) {
    // Only a different file system leads to a copy. The copy is a file of its own: writers of the
    // source do not reach it, and its times differ from the recorded ones, so Inspect compares its
    // content.
    if (errno != EXDEV || !CopyInto(fd_.get(), from, name)) {
      ::unlinkat(fd_.get(), stateName.c_str(), 0);
      ::unlinkat(fd_.get(), sumsName.c_str(), 0);
      return std::nullopt;
    }
    if (!link) ::unlink(from.c_str());
  }
  return Version{name, state, true, true, folder_ / name};
}

Version VersionStore::Keep(std::string_view text, VersionKind kind) {
  VersionState state;
  state.kind = kind;
  // No marks are written for this version, so Inspect has no recorded lines to compare it with.
  state.recorded = true;
  state.size = text.size();
  state.sum = CacheHash(text);
  const std::string name = NewName(state);
  const std::string cannot = Quoted("Unable to create file ", (folder_ / name).string());
  if (!WriteState(name, state))
    throw FileError(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? "Stream write error" : cannot);
  Fd fd(::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool made = static_cast<bool>(fd);
  if (!made || !WriteAllAt(fd.get(), text, 0) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    ::unlinkat(fd_.get(), name.c_str(), 0);
    ::unlinkat(fd_.get(), (name + std::string(kStateSuffix)).c_str(), 0);
    throw FileError(made ? "Stream write error" : cannot);
  }
  ::fsync(fd_.get());
  return Version{name, state, true, true, folder_ / name};
}

void VersionStore::Record(Version& version, const Inspection& inspection) {
  // Marks go first: if they cannot be written, the old state stays and the next Inspect finds the
  // change again. The version in memory follows only once the state is on disk.
  if (inspection.written && !WriteSums(version.name, inspection.sums)) return;
  if (WriteState(version.name, inspection.next)) version.state = inspection.next;
}

std::uint64_t VersionStore::Bytes() const {
  std::uint64_t bytes = 0;
  ForEachName(fd_.get(), [&](std::string_view name) {
    struct stat st {};
    // Counts states, marks, differences and temporary files too, by their length. Folders and
    // links are left out.
    if (::fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      bytes += static_cast<std::uint64_t>(st.st_size);
  });
  return bytes;
}

bool VersionStore::Compact(const Version& v, const Version& next) const {
  const Fd fd = OpenVersion(v);
  const MappedBytes text(fd.get());
  std::optional<std::string> built;
  const Fd nextFd = next.whole ? OpenVersion(next) : Fd();
  const MappedBytes mapped(nextFd.get());
  if (!next.whole) built = Content(next);
  if (!text.ok() || (next.whole ? !mapped.ok() : !built)) return false;
  const std::string_view base = next.whole ? mapped.bytes() : std::string_view(*built);
  const std::string difference = MakeDifference(text.bytes(), base);
  // Differences at least as large as the text gain nothing, which also keeps an empty version
  // whole. They must rebuild the text exactly before the whole file is deleted below.
  if (difference.size() >= text.bytes().size() || !Rebuilds(difference, base, text.bytes())) return false;
  VersionState state = v.state;
  state.base = next.name;
  // The whole file goes only after the differences and the base are written. If the program is
  // killed in between, List still prefers the whole file. The marks can go because Inspect skips
  // versions kept as differences.
  if (!WriteNew(v.name + std::string(kDiffSuffix), difference) || !WriteState(v.name, state)) return false;
  ::unlinkat(fd_.get(), v.name.c_str(), 0);
  ::unlinkat(fd_.get(), (v.name + std::string(kSumsSuffix)).c_str(), 0);
  return true;
}

void VersionStore::Remove(const Version& v) const {
  // The state goes last: after an interruption, what remains is a state or marks without a
  // version, which RemoveLeftovers finds.
  for (const std::string_view suffix : {std::string_view(), kDiffSuffix, kSumsSuffix, kStateSuffix})
    ::unlinkat(fd_.get(), (v.name + std::string(suffix)).c_str(), 0);
}

void VersionStore::Prune(std::uint64_t dataSize, bool all) {
  std::vector<Version> versions = List();
  const std::size_t n = versions.size();
  const OpenWriters writers(folder_);
  // Kept as they are: a version a program may still write into, and one
  // holding lines not taken yet.
  std::vector<bool> stays(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Version& v = versions[i];
    // A version already kept as differences cannot be written into by the program that had the
    // whole file, so it need not stay. A whole one that stays also keeps the version before it
    // from being compacted, because differences need a base that does not change.
    if (!v.whole) continue;
    const Fd fd = OpenVersion(v);
    struct stat st {};
    if (!fd || writers.Holds(fd.get()) || ::fstat(fd.get(), &st) != 0) {
      stays[i] = true;
      continue;
    }
    // After a commit took in what was written, times as recorded are enough;
    // removing them all asks for the content.
    try {
      const bool mergeable =
          v.state.recorded && (v.state.kind == VersionKind::Replaced || v.state.kind == VersionKind::Foreign);
      stays[i] = all ? Inspect(v).written : mergeable && !LooksRecorded(st, v.state);
    } catch (const FileError&) {
      stays[i] = true;
    }
  }
  // A Known version stays whole: its note names its file for the user.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (versions[i].whole && versions[i].state.kind != VersionKind::Known && !stays[i] && !stays[i + 1] &&
        Compact(versions[i], versions[i + 1]))
      versions[i].whole = false, versions[i].state.base = versions[i + 1].name;

  const time_t now = ::time(nullptr);
  const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(kMaxVersionAge).count();
  std::uint64_t bytes = Bytes();
  std::size_t left = n;
  std::vector<bool> removed(n);
  // Without all, the newest is never visited. The walk goes from the oldest on: with 12 versions
  // and no other reason to remove, the first two go and left reaches 10. The sum on the left
  // avoids a wrap when n is 0.
  for (std::size_t i = 0; i + (all ? 0 : 1) < n; ++i) {
    const Version& v = versions[i];
    // A name from the future counts as now.
    const std::optional<time_t> at = TimeKept(v);
    const bool old = at && now - std::min(*at, now) > maxAge;
    // The lines read before a save to a file that had lost most of them are
    // kept against the budget: it is the small file's that says so.
    const bool over = bytes > std::max(kBudgetFactor * dataSize, kBudgetFloor) && v.state.kind != VersionKind::Known;
    // The budget for a 10 KiB data file is the floor of 64 KiB, since twice its size is only 20
    // KiB; for 1 MiB it is 2 MiB.
    const bool goes = all || old || left > kMaxVersions || over;
    // A version still serving as base must stay, or the older one could not be rebuilt. Only
    // earlier entries are searched because a base is always the version after. Once the older one
    // is removed, its base is free to go in the same walk.
    const bool needed = std::any_of(
        versions.begin(), versions.begin() + static_cast<std::ptrdiff_t>(i),
        [&](const Version& o) { return !removed[&o - versions.data()] && !o.whole && o.state.base == v.name; });
    if (!goes || stays[i] || needed) continue;
    // The sizes are taken before Remove, as they cannot be read afterwards. The min keeps the
    // unsigned total from wrapping when a file has grown since it was counted.
    struct stat st {};
    for (const std::string_view suffix : {std::string_view(), kDiffSuffix, kSumsSuffix, kStateSuffix})
      if (::fstatat(fd_.get(), (v.name + std::string(suffix)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        bytes -= std::min(bytes, static_cast<std::uint64_t>(st.st_size));
    Remove(v);
    removed[i] = true;
    --left;
  }
  RemoveLeftovers(now);
}

// State files and marks without a version, and temporary files, that killed
// programs left a while ago.
void VersionStore::RemoveLeftovers(time_t now) const {
  ForEachName(fd_.get(), [&](std::string_view name) {
    std::string_view owner;
    for (const std::string_view suffix : {kStateSuffix, kSumsSuffix})
      if (name.ends_with(suffix)) owner = name.substr(0, name.size() - suffix.size());
    const std::string file(name);
    if (owner.empty() && !name.ends_with(".tmp")) return;
    struct stat st {};
    // The minute of grace protects work in progress: Take and Keep write the state before the
    // version exists, and WriteNew's temporary file is there until its rename.
    if (::fstatat(fd_.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || now - st.st_mtim.tv_sec < 60) return;
    struct stat version {};
    const std::string whole(owner), difference = whole + std::string(kDiffSuffix);
    // A state or marks file stays as long as its version exists in either form. Temporary files
    // have no owner here and go by age alone.
    if (!owner.empty() && (::fstatat(fd_.get(), whole.c_str(), &version, AT_SYMLINK_NOFOLLOW) == 0 ||
                           ::fstatat(fd_.get(), difference.c_str(), &version, AT_SYMLINK_NOFOLLOW) == 0))
      return;
    ::unlinkat(fd_.get(), file.c_str(), 0);
  });
}

}  // namespace quillmere::file
