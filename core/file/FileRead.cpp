#include "core/file/FileRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/Memory.h"

namespace quillmere::file {
namespace {

// Reads [offset, offset + length) into `to`, a large range in two halves at
// once: filling fresh memory costs more than the copy itself, and two cores
// share that cost. Gives the bytes read before the file ended, -1 when a
// read fails.
std::ptrdiff_t ReadInHalves(int fd, char* to, std::size_t length, std::uint64_t offset, PreadFunction read) {
  constexpr std::size_t kSplitAbove = std::size_t{32} << 20;
  if (length <= kSplitAbove) return ReadAt(fd, to, length, offset, read);
  const std::size_t half = length / 2;
  std::ptrdiff_t second = 0;
  std::thread other([&] { second = ReadAt(fd, to + half, length - half, offset + half, read); });
  const std::ptrdiff_t first = ReadAt(fd, to, half, offset, read);
  other.join();
  if (first < 0 || second < 0) return -1;
  if (static_cast<std::size_t>(first) < half) return first;
  return static_cast<std::ptrdiff_t>(half) + second;
}

}  // namespace

std::ptrdiff_t ReadAt(int fd, char* to, std::size_t length, std::uint64_t offset, PreadFunction read) noexcept {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        read(fd, to + done, std::min<std::size_t>(length - done, 1 << 30), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(done);
}

std::optional<Buffer> ReadWhole(int fd, PreadFunction read) {
  struct stat st {};
  std::size_t capacity = 64 * 1024;
  // One byte beyond the announced size lets the read see the end at once.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) capacity = static_cast<std::size_t>(st.st_size) + 1;
  auto buf = AllocateBytes(capacity);
  std::size_t size = 0;

  if (capacity > 1) {
    const std::ptrdiff_t got = ReadInHalves(fd, buf.get(), capacity - 1, 0, read);
    if (got < 0) return std::nullopt;
    size = static_cast<std::size_t>(got);
    if (size < capacity - 1) return Buffer{std::move(buf), size};
  }

  for (;;) {
    if (size == capacity) {  // the file grew while being read
      const std::size_t bigger = capacity + capacity / 2;
      auto next = AllocateBytes(bigger);
      std::memcpy(next.get(), buf.get(), size);
      buf = std::move(next);
      capacity = bigger;
    }
    const std::ptrdiff_t got = ReadAt(fd, buf.get() + size, capacity - size, size, read);
    if (got < 0) return std::nullopt;
    size += static_cast<std::size_t>(got);
    if (size < capacity) break;
  }
  return Buffer{std::move(buf), size};
}

std::optional<Buffer> ReadRange(int fd, std::uint64_t offset, std::size_t length, PreadFunction read) {
  auto buf = AllocateBytes(std::max<std::size_t>(length, 1));
  const std::ptrdiff_t got = ReadInHalves(fd, buf.get(), length, offset, read);
  if (got < 0) return std::nullopt;
  return Buffer{std::move(buf), static_cast<std::size_t>(got)};
}

}  // namespace quillmere::file
