/*
 * Writes a file by filling a temporary one beside it and then moving that to the final name.
 * WholeFileWriter gets its file from CreateTemporary, gathers small writes in a buffer, and in
 * Commit syncs, renames and syncs the folder, in that order. While a writer holds `tmp_`, its
 * destructor removes the file. A fixed table of paths, shared by the whole process and guarded by
 * atomics, lets a signal handler remove the temporaries too.
 */
#include "core/file/WholeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <random>
#include <utility>

#include "core/file/FileError.h"

namespace quillmere::file {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// The temporary files RemoveTemporariesNow removes: a slot is taken by
// setting `used` after its path is written, and freed by clearing it.
struct NamedTemporary {
  std::atomic<bool> used{false};
  // Claims the slot before its path is written, so that two threads cannot fill the same one;
  // `used` then tells RemoveTemporariesNow that the path is complete.
  std::atomic<bool> taken{false};
  char path[4096];
};
NamedTemporary namedTemporaries[8];

}  // namespace

TemporaryName::TemporaryName(const std::string& path) noexcept {
  // A path that does not fit with its NUL is left unnamed, and `slot_` stays -1.
  if (path.size() >= sizeof namedTemporaries[0].path) return;
  for (int i = 0; i < 8; ++i) {
    NamedTemporary& t = namedTemporaries[i];
    if (t.taken.exchange(true)) continue;
    path.copy(t.path, path.size());
    t.path[path.size()] = '\0';
    t.used.store(true);
    slot_ = i;
    return;
  }
}

TemporaryName::~TemporaryName() {
  if (slot_ < 0) return;
  // `used` is cleared first: once `taken` is free, another thread may write a new path, which must
  // not be read half done.
  namedTemporaries[slot_].used.store(false);
  namedTemporaries[slot_].taken.store(false);
}

TemporaryName::TemporaryName(TemporaryName&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    this->~TemporaryName();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void RemoveTemporariesNow() noexcept {
  for (NamedTemporary& t : namedTemporaries)
    if (t.used.load()) ::unlink(t.path);
}

std::optional<Temporary> CreateTemporary(const fs::path& path) {
  static std::atomic<unsigned> serial{0};
  // The serial number gives two calls in the same clock tick different seeds, and the process id
  // does so for two processes.
  std::mt19937_64 rng(static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^ serial.fetch_add(1));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = ".";
    suffix.append(std::to_string(rng() % 1000000000000ULL)).append(".tmp");
    const fs::path tmp = Sibling(path, suffix);
    // Created and named with the signals that end a program held back, so
    // that a handler calling RemoveTemporariesNow finds it.
    sigset_t ending, old;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &old);
    // O_EXCL makes the call fail on a name that exists, so another's file is never opened; the
    // loop then tries a new number.
    Fd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    // Kept at once, since the calls before its use may change errno.
    const int error = errno;
    TemporaryName name = fd ? TemporaryName(tmp.string()) : TemporaryName();
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!fd) {
      if (error == EEXIST) continue;
      errno = error;
      return std::nullopt;
    }
    // A cleaner may have taken the file between its creation and the lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && NameDenotes(tmp, fd.get()))
      return Temporary{std::move(fd), tmp, std::move(name)};
  }
  return std::nullopt;
}

bool WriteSynced(int fd, std::string_view text) noexcept { return WriteAllAt(fd, text, 0) && ::fsync(fd) == 0; }

Placed PlaceNew(const fs::path& from, const fs::path& to) noexcept {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
  if (errno == EEXIST) return Placed::Exists;
  // Only these two errors say that the flag is not supported; any other is a real failure.
  if (errno != EINVAL && errno != ENOSYS) return Placed::Failed;
  // A file system without RENAME_NOREPLACE: a hard link fails just as well
  // on an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return Placed::Done;
  }
  if (errno == EEXIST) return Placed::Exists;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Placed::Done : Placed::Failed;
}

std::optional<WholeFileWriter> WholeFileWriter::Start(const fs::path& path, mode_t mode) {
  std::optional<Temporary> tmp = CreateTemporary(path);
  if (!tmp) return std::nullopt;
  WholeFileWriter writer(path, std::move(*tmp));
  // open applies the umask to its mode, while fchmod sets the bits exactly. On failure the
  // writer's destructor removes the file.
  if (::fchmod(writer.tmp_->fd.get(), mode) != 0) return std::nullopt;
  return writer;
}

// A moved-from optional still holds a value, so `other` is emptied by exchange; otherwise its
// destructor would unlink the file that this writer now owns.
WholeFileWriter::WholeFileWriter(WholeFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      tmp_(std::exchange(other.tmp_, std::nullopt)),
      buffer_(std::move(other.buffer_)),
      end_(other.end_) {}

WholeFileWriter& WholeFileWriter::operator=(WholeFileWriter&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    tmp_ = std::exchange(other.tmp_, std::nullopt);
    buffer_ = std::move(other.buffer_);
    end_ = other.end_;
  }
  return *this;
}

WholeFileWriter::~WholeFileWriter() { Discard(); }

void WholeFileWriter::Discard() noexcept {
  // Unlinked while the lock and the slot are still held; reset then gives up both.
  if (tmp_) ::unlink(tmp_->path.c_str());
  tmp_.reset();
}

// The buffer is flushed before it would pass 1 MiB: with 900000 bytes waiting, 200000 more cause a
// flush and are then buffered alone.
bool WholeFileWriter::Write(std::string_view bytes) {
  if (!tmp_) return false;
  if (buffer_.size() + bytes.size() > kBufferSize && !Flush()) return false;
  // A piece larger than the whole buffer is written directly. The buffer is empty by now, as the
  // test above flushed it, so the order of the bytes holds.
  if (bytes.size() > kBufferSize) {
    if (!WriteAllAt(tmp_->fd.get(), bytes, static_cast<off_t>(end_))) return false;
    end_ += bytes.size();
    return true;
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_ += bytes;
  return true;
}

// Flushes first, or bytes still in the buffer could later land on top of these. `end_` does not
// move, so the range must lie within what was already written.
bool WholeFileWriter::WriteAt(std::uint64_t offset, std::string_view bytes) {
  return Flush() && WriteAllAt(tmp_->fd.get(), bytes, static_cast<off_t>(offset));
}

bool WholeFileWriter::Flush() {
  if (!tmp_) return false;
  if (buffer_.empty()) return true;
  // On failure the buffer and `end_` stay as they were, so another Flush writes the same bytes at
  // the same place.
  if (!WriteAllAt(tmp_->fd.get(), buffer_, static_cast<off_t>(end_))) return false;
  end_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool WholeFileWriter::Sync() { return Flush() && ::fsync(tmp_->fd.get()) == 0; }

Placed WholeFileWriter::Commit(Put put) {
  // The content must be on disk before the rename, or a crash could leave the new name with
  // incomplete bytes.
  if (!Sync()) return Placed::Failed;
  Placed placed = Placed::Done;
  if (put == Put::Replace) {
    if (::rename(tmp_->path.c_str(), path_.c_str()) != 0) placed = Placed::Failed;
  } else {
    placed = PlaceNew(tmp_->path, path_);
  }
  if (placed != Placed::Done) {
    // Discard calls unlink, which may change the errno that the caller is to see.
    const int error = errno;
    Discard();
    errno = error;
    return placed;
  }
  // Nothing is unlinked here; the reset also frees the slot, and a later Write returns false.
  tmp_.reset();  // renamed away
  SyncFolder(path_);
  return placed;
}

void WriteFileWhole(const fs::path& path, std::string_view text, mode_t mode, bool replace) {
  const std::string name = path.string();
  std::optional<WholeFileWriter> out = WholeFileWriter::Start(path, mode);
  if (!out) throw FileError(Quoted("Unable to create file ", name));
  // Syncing here, although Commit does it again, lets a failed write be reported apart from a
  // failed rename.
  if (!out->Write(text) || !out->Sync()) throw FileError("Stream write error");
  switch (out->Commit(replace ? WholeFileWriter::Put::Replace : WholeFileWriter::Put::IfAbsent)) {
    case Placed::Done:
      return;
    case Placed::Exists:
      throw FileError(Quoted("", name) + " already exists");
    case Placed::Failed:
      throw FileError(Quoted("Unable to create file ", name));
  }
}

}  // namespace quillmere::file
