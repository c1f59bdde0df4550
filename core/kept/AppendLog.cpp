#include "core/kept/AppendLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/file/FileBasics.h"
#include "core/file/FileError.h"
#include "core/file/FileJournal.h"
#include "core/file/FileLocks.h"
#include "core/file/FileSave.h"
#include "core/file/FileSnapshot.h"

namespace quillmere::kept {
namespace {

namespace fs = std::filesystem;
using file::Clock;
using file::Fd;
using file::Quoted;

std::string OpenError(const fs::path& path) { return Quoted("Unable to open file ", path.string()); }
std::string CreateError(const fs::path& path) { return Quoted("Unable to create file ", path.string()); }

FileError NotOurs(const fs::path& path) {
  return FileError(OpenError(path) + ": it is a link, a folder or another user's file, and was left as it is");
}

// Longer last lines without a line break are what a killed writer left.
constexpr std::uint64_t kWholeRecordAbove = 1 << 20;

bool Ours(const struct stat& st) noexcept { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// Opens the log with `flags` (O_CREAT: readable and writable by this user
// only), refusing anything at the name but a regular file of this user. An
// empty Fd when nothing of that name exists and O_CREAT was not asked.
Fd OpenOwn(const fs::path& path, int flags) {
  Fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  struct stat st {};
  if (!fd) {
    const int error = errno;
    if (error == ENOENT && !(flags & O_CREAT)) return fd;
    if (::lstat(path.c_str(), &st) == 0 && !Ours(st)) throw NotOurs(path);
    throw FileError(flags & O_CREAT ? CreateError(path) : OpenError(path));
  }
  if (::fstat(fd.get(), &st) != 0) throw FileError(OpenError(path));
  if (!Ours(st)) throw NotOurs(path);
  return fd;
}

// Opens and locks the log for changing it, created when missing; retries
// when a rewrite replaced it while this waited for the lock.
template <typename Locked>
auto WithLockedLog(const fs::path& path, int flags, std::chrono::milliseconds lockWait, Locked locked) {
  const auto deadline = Clock::now() + lockWait;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Fd fd = OpenOwn(path, flags | O_CREAT);
    if (!file::Lock(fd.get(), file::LockKind::Exclusive, deadline)) throw FileError(CreateError(path));
    if (!file::NameDenotes(path, fd.get())) continue;
    if (auto done = locked(fd)) return *done;
  }
  throw FileError(CreateError(path) + ": another program kept changing it");
}

// Finishes or undoes an interrupted in-place rewrite of the locked log open
// at `fd`, through a descriptor of its own: with O_APPEND, every write of the
// repair would land at the end. False when the log holds none.
bool RepairRewrite(const fs::path& path, int fd, std::uint64_t size) {
  if (!file::FindJournal(fd, size)) return false;
  const Fd rw = OpenOwn(path, O_RDWR);
  struct stat a {
  }, b{};
  if (!rw || ::fstat(fd, &a) != 0 || ::fstat(rw.get(), &b) != 0 || !file::SameFile(a, b) ||
      file::RepairJournal(rw.get()).outcome == file::Repair::Failed)
    throw FileError(CreateError(path));
  return true;
}

// Cuts off a line that a killed writer left unfinished at the end of the
// locked log open at `fd`, after putting right an interrupted rewrite, or
// ends it with a line break when `whole` takes it for a record; gives the
// log's size then.
std::uint64_t CutUnfinishedLine(const fs::path& path, int fd, WholeRecord whole) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileError(OpenError(path));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  char block[4096];
  std::uint64_t end = size;
  while (end > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, sizeof block));
    if (file::ReadAt(fd, block, n, end - n) != static_cast<std::ptrdiff_t>(n)) throw FileError(OpenError(path));
    if (end == size) {
      if (block[n - 1] == '\n') return size;
      if (block[n - 1] == '\0' && RepairRewrite(path, fd, size)) return CutUnfinishedLine(path, fd, whole);
    }
    end -= n;
    if (const void* nl = ::memrchr(block, '\n', n)) {
      end += static_cast<std::size_t>(static_cast<const char*>(nl) - block) + 1;
      break;
    }
  }
  if (whole && size - end <= kWholeRecordAbove) {
    const std::optional<file::Buffer> last = file::ReadRange(fd, end, static_cast<std::size_t>(size - end));
    if (last && last->second == size - end && whole(std::string_view(last->first.get(), last->second))) {
      if (!file::WriteAllAt(fd, "\n", static_cast<off_t>(size))) throw FileError("Stream write error");
      return size + 1;
    }
  }
  if (::ftruncate(fd, static_cast<off_t>(end)) != 0) throw FileError("Stream write error");
  return end;
}

void SplitLines(LogLines& log, WholeRecord whole) {
  const char* p = log.bytes.first.get();
  const char* const end = p + log.bytes.second;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!nl) {
      const std::string_view last(p, static_cast<std::size_t>(end - p));
      if (whole && last.size() <= kWholeRecordAbove && whole(last)) {
        log.lines.push_back(last);
      } else {
        log.cut = true;
      }
      return;
    }
    std::string_view line(p, static_cast<std::size_t>(nl - p));
    if (line.ends_with('\r')) line.remove_suffix(1);
    log.lines.push_back(line);
    p = nl + 1;
  }
}

// Appends the whole lines that `old`, the log just replaced, holds past
// `from` to the new log.
void AppendLinesPast(const fs::path& path, int old, std::uint64_t from) {
  std::optional<file::Buffer> bytes = file::ReadWhole(old);
  if (!bytes || bytes->second <= from) return;
  LogLines tail;
  tail.bytes = std::move(*bytes);
  tail.bytes.second -= from;
  std::memmove(tail.bytes.first.get(), tail.bytes.first.get() + from, tail.bytes.second);
  SplitLines(tail, nullptr);
  for (const std::string_view line : tail.lines) AppendLogLine(path, line);
}

}  // namespace

std::uint64_t AppendLogLine(const fs::path& path, std::string_view line, bool sync, std::chrono::milliseconds lockWait,
                            WholeRecord whole) {
  std::string record;
  record.reserve(line.size() + 1);
  record.append(line).push_back('\n');
  return WithLockedLog(path, O_RDWR | O_APPEND, lockWait, [&](const Fd& fd) -> std::optional<std::uint64_t> {
    const std::uint64_t size = CutUnfinishedLine(path, fd.get(), whole);
    ssize_t put;
    do put = ::write(fd.get(), record.data(), record.size());
    while (put < 0 && errno == EINTR);
    if (put != static_cast<ssize_t>(record.size())) {
      if (put > 0 && ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0) ::fdatasync(fd.get());
      throw FileError("Stream write error");
    }
    if (sync && ::fdatasync(fd.get()) != 0) throw FileError("Stream write error");
    return size + record.size();
  });
}

LogLines ReadLog(const fs::path& path, WholeRecord whole) {
  LogLines log;
  const Fd fd = OpenOwn(path, O_RDONLY);
  if (!fd) return log;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FileError(OpenError(path));
  const std::optional<file::JournalView> journal = file::FindJournal(fd.get(), static_cast<std::uint64_t>(st.st_size));
  std::optional<file::Buffer> bytes = journal ? file::ReadView(fd.get(), *journal) : file::ReadWhole(fd.get());
  if (!bytes) throw FileError(OpenError(path));
  log.bytes = std::move(*bytes);
  SplitLines(log, whole);
  return log;
}

void RewriteLog(const fs::path& path, const LogEdit& edit, std::chrono::milliseconds lockWait, WholeRecord whole) {
  const std::string name = path.string();
  WithLockedLog(path, O_RDWR, lockWait, [&](Fd& fd) -> std::optional<bool> {
    if (file::RepairJournal(fd.get()).outcome == file::Repair::Failed) throw FileError(CreateError(path));
    file::Snapshot snapshot = file::ReadAtRest(fd.get(), name);
    LogLines current;
    current.bytes = std::move(snapshot.text);
    SplitLines(current, whole);
    const std::string text = edit(current.lines);
    file::Target target;
    target.path = path;
    target.st = snapshot.st;
    target.fd = std::move(fd);
    target.exists = true;
    switch (file::Replace(target, text, name, &snapshot)) {
      case file::ReplaceOutcome::Done:
        return true;
      case file::ReplaceOutcome::Superseded:
        AppendLinesPast(path, target.fd.get(), static_cast<std::uint64_t>(snapshot.st.st_size));
        return true;
      case file::ReplaceOutcome::Raced:
      case file::ReplaceOutcome::Changed:
      case file::ReplaceOutcome::Mixed:
        break;
    }
    return std::nullopt;
  });
}

}  // namespace quillmere::kept
