/*
 * Reads a file between two fstat calls and accepts the bytes only when both show the same state.
 * ReadAtRest repeats this with growing pauses until the content also looks finished or its
 * patience runs out, then keeps the second fstat result and, for a small file, a checksum.
 * Unchanged later holds a fresh fstat and checksum against those, so both sums must cover the
 * file's raw bytes, not a journal's view of them.
 */
#include "core/file/FileSnapshot.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <time.h>

#include "core/file/Checksum.h"
#include "core/file/FileBasics.h"
#include "core/file/FileError.h"

namespace quillmere::file {
namespace {

using namespace std::chrono_literals;

bool SameTimes(const timespec& a, const timespec& b) noexcept { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameState(const struct stat& a, const struct stat& b) noexcept {
  return SameFile(a, b) && a.st_size == b.st_size && SameTimes(a.st_mtim, b.st_mtim) && SameTimes(a.st_ctim, b.st_ctim);
}

// How long ago the file was last modified; zero for a time in the future.
std::chrono::nanoseconds Age(const struct stat& st) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The nanosecond part may be negative and the sum still holds: 12.1 s now against 10.9 s gives 2
  // s - 0.8 s = 1.2 s.
  const auto age =
      std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
  return age < 0ns ? 0ns : age;
}

// Whether `text` looks like part of a save: empty, or ending inside a line.
bool LooksCut(std::string_view text) noexcept {
  if (text.empty()) return true;
  const char last = text.back();
  return last != '\n' && last != '\r';
}

std::optional<std::uint64_t> SumOfFile(int fd) {
  const auto bytes = ReadWhole(fd);
  if (!bytes) return std::nullopt;
  return ChecksumOf(std::string_view(bytes->first.get(), bytes->second));
}

}  // namespace

Snapshot ReadAtRest(int fd, const std::string& fileName, const ReadOptions& options) {
  const std::string cannotOpen = Quoted("Unable to open file ", fileName);
  constexpr std::chrono::milliseconds kRecent = 1000ms, kPatience = 2000ms;
  const auto giveUp = Clock::now() + kPatience;
  // Pauses run 5, 10, 20, 40, 80, then 100 ms.
  for (auto pause = 5ms;; pause = std::min<std::chrono::milliseconds>(pause * 2, 100ms)) {
    Snapshot s;
    struct stat before {};
    if (::fstat(fd, &before) != 0) throw FileError(cannotOpen);
    const auto size = static_cast<std::uint64_t>(before.st_size);
    s.journal = FindJournal(fd, size);
    if (options.map && !s.journal && size >= kMapFrom) s.mapped = FileMapping::Map(fd, static_cast<std::size_t>(size));
    if (!s.mapped) {
      std::optional<Buffer> text = s.journal ? ReadView(fd, *s.journal, options.read) : ReadWhole(fd, options.read);
      if (!text) throw FileError(cannotOpen);
      s.text = std::move(*text);
    }
    if (::fstat(fd, &s.st) != 0) throw FileError(cannotOpen);
    const std::uint64_t expected = s.journal ? s.journal->length() : size;
    // The length check catches a read that ended early or ran past the first size; a view is held
    // to the journal's own length instead.
    const bool still = SameState(before, s.st) && s.bytes().size() == expected;
    const bool cut = (LooksCut(s.bytes()) || s.bytes().size() < options.knownSize) && Age(s.st) < kRecent;
    // Taken after the read, so past the deadline a steady file is still returned and only one that
    // moved during this read throws.
    const bool late = Clock::now() >= giveUp;
    if (still && (!cut || late)) {
      if (size <= kCompareBytesUpTo) {
        s.sum = s.journal ? SumOfFile(fd).value_or(0) : ChecksumOf(s.bytes());
      }
      return s;
    }
    if (late) throw FileError(cannotOpen + ": another program kept changing it");
    std::this_thread::sleep_for(pause);
  }
}

bool Unchanged(int fd, const Snapshot& snapshot, bool unlinked) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  // Changes the local copy only, so inode, size and modification time still count.
  if (unlinked) now.st_ctim = snapshot.st.st_ctim;
  if (!SameState(now, snapshot.st)) return false;
  if (static_cast<std::uint64_t>(now.st_size) > kCompareBytesUpTo) return true;
  const auto sum = SumOfFile(fd);
  // A file that cannot be read now counts as changed.
  return sum && *sum == snapshot.sum;
}

}  // namespace quillmere::file
