#include "DataFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "Memory.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() { Close(); }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded.
  bool Close() noexcept { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::string Quoted(const char* what, const std::string& fileName) { return what + ("\"" + fileName + "\""); }

// Reads up to `length` bytes at `offset`; fewer when the file ends or a read
// fails there.
std::size_t ReadAt(int fd, char* to, std::size_t length, std::size_t offset) noexcept {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(fd, to + done, std::min<std::size_t>(length - done, 1 << 30), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Reads everything from fd; a failing read ends the text where it happened.
std::pair<std::unique_ptr<char[]>, std::size_t> ReadAll(int fd) {
  struct stat st {};
  std::size_t capacity = 64 * 1024;
  // One byte beyond the announced size lets the read see the end at once.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  auto buf = AllocateBytes(capacity);
  std::size_t size = 0;

  // A large file is read in two halves at once: filling fresh memory costs
  // more than the copy itself, and two cores share that cost.
  constexpr std::size_t kSplitAbove = std::size_t{32} << 20;
  if (capacity > kSplitAbove) {
    const std::size_t announced = capacity - 1, half = announced / 2;
    std::size_t second = 0;
    std::thread other([&] { second = ReadAt(fd, buf.get() + half, announced - half, half); });
    const std::size_t first = ReadAt(fd, buf.get(), half, 0);
    other.join();
    if (first < half) return {std::move(buf), first};
    size = half + second;
    if (second < announced - half || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return {std::move(buf), size};
  }

  for (;;) {
    if (size == capacity) {  // the file grew while being read
      const std::size_t bigger = capacity + capacity / 2;
      auto next = AllocateBytes(bigger);
      std::memcpy(next.get(), buf.get(), size);
      buf = std::move(next);
      capacity = bigger;
    }
    const ssize_t got = ::read(fd, buf.get() + size, std::min<std::size_t>(capacity - size, 1 << 30));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  return {std::move(buf), size};
}

// The file a chain of symbolic links ends at; `name` itself when it is no link.
fs::path FollowLinks(const fs::path& name, const std::string& failure) {
  fs::path p = name;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) throw FileError(failure);
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  throw FileError(failure);
}

// Creates a new, empty file beside `target` under a name no other file has.
std::pair<Fd, std::string> CreateSibling(const fs::path& target) {
  const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                                    (::getpid() * 2654435761ULL));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += std::to_string(seed + attempt);
    name += ".tmp";
    fs::path tmp = target;
    tmp.replace_filename(name);
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd) return {std::move(fd), tmp.string()};
    if (errno != EEXIST) break;
  }
  return {Fd(), std::string()};
}

bool WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), std::min<std::size_t>(text.size(), 1 << 30));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

LoadOutcome LoadDataFile(const std::string& fileName, EntryList& dataList) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LoadOutcome::Missing;
  } else if (S_ISDIR(st.st_mode)) {
    return LoadOutcome::Missing;
  }
  // O_NONBLOCK keeps a FIFO of that name from hanging the open.
  Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd || (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK))
    throw FileError(Quoted("Unable to open file ", fileName));
  auto [text, size] = ReadAll(fd.get());
  fd.Close();
  dataList = EntryList::FromBuffer(std::move(text), size);
  return dataList.empty() ? LoadOutcome::Empty : LoadOutcome::Loaded;
}

void SaveDataFile(const std::string& fileName, const EntryList& lines) {
  const std::string cannotCreate = Quoted("Unable to create file ", fileName);
  const fs::path target = FollowLinks(fileName, cannotCreate);

  // The file being replaced: it must be a writable regular file, and no
  // other process may hold a lock on it.
  struct stat old {};
  Fd oldFd(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (oldFd) {
    if (::fstat(oldFd.get(), &old) != 0 || !S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 ||
        (::flock(oldFd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK))
      throw FileError(cannotCreate);
  } else if (errno != ENOENT) {
    throw FileError(cannotCreate);
  }

  auto [tmp, tmpName] = CreateSibling(target);
  if (!tmp) throw FileError(cannotCreate);
  auto fail = [&, name = tmpName](const std::string& message) {
    ::unlink(name.c_str());
    throw FileError(message);
  };
  if (oldFd) {
    // Keep owner and permission bits; an owner we may not give stays ours.
    if (::fchown(tmp.get(), old.st_uid, old.st_gid) != 0) {
    }
    if (::fchmod(tmp.get(), old.st_mode & 0777) != 0) fail(cannotCreate);
  }
  if (!WriteAll(tmp.get(), lines.text()) || ::fsync(tmp.get()) != 0 || !tmp.Close()) fail("Stream write error");
  if (::rename(tmpName.c_str(), target.c_str()) != 0) fail(cannotCreate);

  // Make the rename itself durable.
  fs::path dir = target.parent_path();
  Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd) ::fsync(dirFd.get());
}

}  // namespace quillmere
