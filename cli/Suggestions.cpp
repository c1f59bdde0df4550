#include "Suggestions.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <setjmp.h>

#include "Cache.h"
#include "DataFile.h"
#include "FileBasics.h"
#include "FileJournal.h"
#include "FileLeftovers.h"

namespace quillmere::cli {

namespace {

constexpr char kMagic[8] = {'Q', 'M', 'S', 'U', 'G', 'G', '0', '3'};

// What the cache was made from, and what it holds; stored in front of the
// line starts and the index's tables.
struct Header {
  char magic[8];
  std::uint64_t device, inode, size, seconds, nanoseconds, changeSeconds, changeNanoseconds;
  std::uint64_t lines, tables, checksum;
};

// A hash of `bytes` in four independent lanes, so that it runs at memory
// speed.
std::uint64_t Checksum(std::string_view bytes) noexcept {
  std::uint64_t lane[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL, bytes.size()};
  std::size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * 0xFF51AFD7ED558CCDULL;
      lane[k] ^= lane[k] >> 29;
    }
  }
  std::uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0xC4CEB9FE1A85EC53ULL;
  return h;
}

// A read-only mapping of a whole file.
struct Mapping {
  const char* data = nullptr;
  std::size_t size = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { Unmap(); }
  bool Map(int fd, std::size_t bytes) {
    if (bytes == 0) return true;
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    data = static_cast<const char*>(p);
    size = bytes;
    return true;
  }
  std::string_view view() const noexcept { return {data, size}; }
  void Unmap() noexcept {
    if (data) ::munmap(const_cast<char*>(data), size);
    data = nullptr;
    size = 0;
  }
};

// Where each line of `text` starts, as EntryList splits lines: CR LF, a lone
// CR and LF end a line; text after the last break is one more line.
std::vector<std::uint64_t> LineStarts(std::string_view text) {
  std::vector<std::uint64_t> starts{0};
  starts.reserve(text.size() / 64 + 2);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
    if (cr) stop = static_cast<const char*>(cr);
    if (stop == end) {
      starts.push_back(text.size());
      break;
    }
    p = stop + 1;
    if (*stop == '\r' && p < end && *p == '\n') ++p;
    starts.push_back(static_cast<std::uint64_t>(p - text.data()));
  }
  return starts;
}

Header HeaderOf(const struct stat& st) {
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.device = st.st_dev;
  h.inode = st.st_ino;
  h.size = static_cast<std::uint64_t>(st.st_size);
  h.seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  h.nanoseconds = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  h.changeSeconds = static_cast<std::uint64_t>(st.st_ctim.tv_sec);
  h.changeNanoseconds = static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
  return h;
}

// A read error in a mapped file arrives as SIGBUS; while `guard` is set it
// is turned into a jump back.
thread_local sigjmp_buf* guard = nullptr;

void OnBusError(int signal) {
  if (guard) siglongjmp(*guard, 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Runs f(); throws FileError `Unable to open file "<fileName>"` when reading
// the mapped file fails meanwhile.
template <typename F>
auto Guarded(const std::string& fileName, F&& f) {
  struct sigaction action {
  }, old{};
  action.sa_handler = OnBusError;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &old);
  sigjmp_buf here;
  sigjmp_buf* outer = guard;
  if (sigsetjmp(here, 1) != 0) {
    guard = outer;
    ::sigaction(SIGBUS, &old, nullptr);
    throw FileError(file::Quoted("Unable to open file ", fileName));
  }
  guard = &here;
  struct Restore {
    sigjmp_buf* outer;
    struct sigaction old;
    ~Restore() {
      guard = outer;
      ::sigaction(SIGBUS, &old, nullptr);
    }
  } restore{outer, old};
  return f();
}

}  // namespace

struct DictionarySuggestions::Held {
  file::Fd fd;
  Mapping file, cache;
  std::vector<std::uint64_t> starts;  // when built here; else in the cache
  find::LineSource source;
};

DictionarySuggestions::~DictionarySuggestions() = default;
DictionarySuggestions::DictionarySuggestions(DictionarySuggestions&&) noexcept = default;

DictionarySuggestions DictionarySuggestions::Open(const std::string& fileName) {
  auto held = std::make_shared<Held>();
  held->fd = file::OpenForReading(fileName, file::Clock::now() + kLoadLockWait);
  if (!held->fd) throw Missing{};
  struct stat st {};
  if (::fstat(held->fd.get(), &st) != 0 || !held->file.Map(held->fd.get(), static_cast<std::size_t>(st.st_size)))
    throw FileError(file::Quoted("Unable to open file ", fileName));
  std::string_view text = held->file.view();
  DictionarySuggestions out;
  out.fileName_ = fileName;
  const Header want = HeaderOf(st);
  std::string path = CacheFilePath(fileName, "suggestions");
  // A rewrite cut short: the lines it stands for, and no cache of them.
  if (const auto view = file::FindJournal(held->fd.get(), static_cast<std::uint64_t>(st.st_size))) {
    text = text.substr(view->parts.front().offset, view->parts.front().length);
    path.clear();
  }
  if (!path.empty()) file::RemoveStaleTemporaries(path);

  // The stored index, when it was made from this state of the file and
  // passes its checks.
  if (!path.empty()) {
    const file::Fd stored(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat cs {};
    Header h{};
    if (stored && ::fstat(stored.get(), &cs) == 0 && S_ISREG(cs.st_mode) &&
        static_cast<std::size_t>(cs.st_size) >= sizeof h &&
        ::pread(stored.get(), &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
        std::memcmp(h.magic, want.magic, sizeof h.magic) == 0 && h.device == want.device && h.inode == want.inode &&
        h.size == want.size && h.seconds == want.seconds && h.nanoseconds == want.nanoseconds &&
        h.changeSeconds == want.changeSeconds && h.changeNanoseconds == want.changeNanoseconds &&
        h.lines < (std::uint64_t{1} << 32) && h.tables < (std::uint64_t{1} << 40) &&
        static_cast<std::uint64_t>(cs.st_size) == sizeof h + (h.lines + 1) * 8 + h.tables &&
        held->cache.Map(stored.get(), static_cast<std::size_t>(cs.st_size))) {
      const std::string_view body = held->cache.view().substr(sizeof h);
      const auto* starts = reinterpret_cast<const std::uint64_t*>(body.data());
      bool ok = Checksum(body) == h.checksum && starts[0] == 0 && starts[h.lines] == text.size();
      for (std::uint64_t i = 0; ok && i < h.lines; ++i) ok = starts[i] < starts[i + 1];
      if (ok) {
        held->source = {text, starts, static_cast<std::size_t>(h.lines)};
        if (auto index = find::SuggestionIndex::FromTables(body.substr((h.lines + 1) * 8), held->source, held)) {
          out.index_ = std::move(*index);
          out.held_ = std::move(held);
          out.cached_ = true;
          MarkCacheUsed(stored.get());
          return out;
        }
      }
    }
    held->cache.Unmap();
  }

  Guarded(fileName, [&] {
    held->starts = LineStarts(text);
    held->source = {text, held->starts.data(), held->starts.size() - 1};
    out.index_ = find::SuggestionIndex::Build(held->source, held);
    return 0;
  });
  if (!path.empty()) {
    Header h = want;
    h.lines = held->source.count;
    const std::string_view starts(reinterpret_cast<const char*>(held->starts.data()), held->starts.size() * 8);
    const std::string_view tables = out.index_.Tables();
    h.tables = tables.size();
    std::string body;
    body.reserve(starts.size() + tables.size());
    body.append(starts).append(tables);
    h.checksum = Checksum(body);
    StoreCacheFile(fileName, path, {std::string_view(reinterpret_cast<const char*>(&h), sizeof h), body});
  }
  out.held_ = std::move(held);
  return out;
}

std::vector<find::Suggestion> DictionarySuggestions::Suggest(std::string_view query, std::size_t max) const {
  return Guarded(fileName_, [&] { return index_.Suggest(query, max); });
}

std::string_view DictionarySuggestions::Line(std::size_t i) const {
  return Guarded(fileName_, [&] { return held_->source.Line(i); });
}

}  // namespace quillmere::cli
