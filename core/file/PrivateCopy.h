// Bytes of a file that no other program can change or cut short while they
// are read: a copy in an unnamed file, mapped, or in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere::file {

class PrivateCopy {
 public:
  // `size` bytes of the file open at `fd` from `offset`, copied into an
  // unnamed file in `folder` (on the same file system the kernel copies
  // them without reading them into the program) and mapped read-only; where
  // no such file can be made or written, read into memory. Nothing can reach the copy
  // by a name, so reading the mapping cannot fault. Null when the file holds
  // fewer bytes or a read fails.
  static std::shared_ptr<const PrivateCopy> Make(int fd, std::uint64_t offset, std::size_t size,
                                                 const std::string& folder);

  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  std::string_view bytes() const noexcept { return {data_, size_}; }

  // Lets the system take back the pages of [begin, end) read so far (from
  // a mapped copy; a copy in memory keeps them): they are read again from
  // the copy when needed.
  void Release(std::size_t begin = 0, std::size_t end = SIZE_MAX) const noexcept;

 private:
  PrivateCopy() = default;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::unique_ptr<char[]> memory_;
};

}  // namespace quillmere::file
