/*
 * Takes a copy of a range of a file and offers it as one block of memory. Make first lets
 * CopyRange fill an unnamed file and maps it; if a step of that fails, it reads the range into
 * allocated memory instead. `mapped_` records which way was taken, and the destructor and Release
 * act only on a mapping.
 */
#include "core/file/PrivateCopy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Memory.h"
#include "core/file/FileBasics.h"
#include "core/file/FileRead.h"

namespace quillmere::file {

namespace {

// Copies [offset, offset + size) of `in` to the start of `out`.
bool CopyRange(int in, std::uint64_t offset, std::size_t size, int out) {
  // The kernel call advances both offsets itself, so the buffered loop below goes on exactly where
  // it stopped, even after part of the range was copied.
  auto from = static_cast<off64_t>(offset);
  off64_t to = 0;
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(in, &from, out, &to, left, 0);
    if (n > 0) {
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;  // the file is shorter
    if (errno == EINTR) continue;
    // Other errors, such as a full disk, end the attempt, and Make turns to memory.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // Across file systems, or not supported there: through a buffer.
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    while (left > 0) {
      const std::size_t want = left < (1u << 20) ? left : (1u << 20);
      const ssize_t got = ::pread(in, buffer.get(), want, from);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !WriteAllAt(out, std::string_view(buffer.get(), static_cast<std::size_t>(got)), to)) return false;
      from += got;
      to += got;
      left -= static_cast<std::size_t>(got);
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<const PrivateCopy> PrivateCopy::Make(int fd, std::uint64_t offset, std::size_t size,
                                                     const std::string& folder) {
  std::shared_ptr<PrivateCopy> copy(new PrivateCopy);
  // mmap refuses a length of 0. An empty copy is returned instead, so that null still means
  // failure.
  if (size == 0) return copy;
  const Fd unnamed(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // A copy that cannot be written there (a full disk) is made in memory.
  if (unnamed && CopyRange(fd, offset, size, unnamed.get())) {
    // The mapping keeps the unnamed file alive after its descriptor is closed.
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, unnamed.get(), 0);
    if (p != MAP_FAILED) {
      copy->data_ = static_cast<const char*>(p);
      copy->size_ = size;
      copy->mapped_ = true;
      return copy;
    }
  }
  copy->memory_ = AllocateBytes(size);
  // A short read counts as a failure: the file no longer holds the whole range.
  if (ReadAt(fd, copy->memory_.get(), size, offset) != static_cast<std::ptrdiff_t>(size)) return nullptr;
  copy->data_ = copy->memory_.get();
  copy->size_ = size;
  return copy;
}

PrivateCopy::~PrivateCopy() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

void PrivateCopy::Release(std::size_t begin, std::size_t end) const noexcept {
  if (mapped_) ReleasePages(data_, size_, begin, end);
}

}  // namespace quillmere::file
