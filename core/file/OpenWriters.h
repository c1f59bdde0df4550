// Which files in a folder some program holds open for writing: a program
// that opened a kept version before it was kept (an editor pausing in its
// save, a logger appending through a descriptor it keeps) may write into it
// for as long as it runs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>

namespace quillmere::file {

class OpenWriters {
 public:
  // The files below `folder` that another process of this user (every
  // process, for root) holds open for writing, read from /proc. Where /proc cannot
  // be read, each file is asked about through a read lease, which the kernel
  // refuses on a file open for writing.
  explicit OpenWriters(const std::filesystem::path& folder);

  // Whether the file `name` in the folder, open at `fd` (read only), is
  // held open for writing.
  bool Holds(int fd) const;

 private:
  std::set<ino_t> inodes_;
  bool scanned_ = false;
};

}  // namespace quillmere::file
