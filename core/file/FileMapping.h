// A large file's bytes shared with the kernel's page cache instead of read
// into the program, and kept as they were mapped whatever other programs do
// to the file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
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
  // (this program was stopped, or did not run, for the lease's whole break
  // time): missed() tells that case.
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
  // Whether the lease was gone before the copy was made: the kernel stopped
  // waiting for this program and let another program write the file, so the
  // bytes may be that program's, cut anywhere. The file is to be read again.
  bool missed() const noexcept { return missed_; }

  // Whether the bytes are still those mapped, asked before they are shown
  // (a lock and a system call): a lease break the guard thread has not dealt
  // with yet (the program was just woken) is dealt with first, on this
  // thread. False when missed() or damaged().
  bool Sound() const noexcept;

  // Runs `missed` whenever a mapping turns out missed(), on the thread that
  // found it out (mostly the guard's); the program has one.
  static void WhenMissed(std::function<void()> missed);

  // Lets go of this program's leases on the regular file at `path` without
  // making copies, for as long as the result lives: this program is about to
  // open the file for writing under its own exclusive lock, which would
  // break them. Then takes them again; a mapping whose file's size or
  // modification time changed meanwhile, or whose lease cannot be had again,
  // is copied then and counts as missed(). Null when nothing was let go.
  static std::shared_ptr<const void> StandAside(const char* path);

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
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool leased_ = false, copied_ = false, damaged_ = false;
  std::atomic<bool> missed_{false};
  // While stood aside (StandAside's call), and the file's state then.
  unsigned aside_ = 0;
  off_t asideSize_ = 0;
  timespec asideTime_{};
  mutable std::mutex mutex_;
};

}  // namespace quillmere::file
