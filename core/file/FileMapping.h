// A large file's bytes shared with the kernel's page cache instead of read
// into the program, and kept as they were mapped whatever other programs do
// to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace quillmere::file {

class FileMapping {
 public:
  // The first `size` bytes of the regular file open at `fd`, mapped
  // read-only under a read lease of its own on the file: a program that then
  // opens the file to write it, or cuts it short, waits (the kernel holds
  // its open) until this mapping has become a private copy in memory. Null
  // when the kernel grants no lease (the file is not the user's, or another
  // program has it open for writing) or the file is shorter: read it then.
  //
  // Without `leased` (tests) the mapping is not guarded by a lease. Pages a
  // program cut off then read as zeros instead of faulting, as they also do
  // in the rare case the kernel breaks the lease before the copy is made
  // (this program did not run for the lease's whole break time).
  static std::shared_ptr<const FileMapping> Map(int fd, std::size_t size, bool leased = true);

  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  std::string_view bytes() const noexcept { return {data_, size_}; }

  // Maps every page now, ahead of a read of them all (cheaper than a fault
  // for each).
  void Populate() const noexcept;

  // Lets the system take back the pages of [begin, end) read so far while
  // they are the page cache's: they are mapped again when read. A private
  // copy keeps them.
  void Release(std::size_t begin = 0, std::size_t end = SIZE_MAX) const noexcept;

  // Whether the bytes are a private copy by now (another program opened the
  // file to write it).
  bool copied() const noexcept;
  // Whether any of the bytes read as zeros because the file was cut short
  // before the copy was made.
  bool damaged() const noexcept;

 private:
  friend class LeaseGuard;
  FileMapping() = default;
  // Replaces the mapped pages by a private copy of them, at the same
  // address, and lets the lease go. Under mutex_.
  void MakePrivate() noexcept;

  const char* data_ = nullptr;
  std::size_t size_ = 0, mapped_ = 0;  // mapped_: whole pages
  int fd_ = -1;
  int slot_ = -1;  // in the fault handler's table
  bool leased_ = false, copied_ = false, damaged_ = false;
  mutable std::mutex mutex_;
};

}  // namespace quillmere::file
