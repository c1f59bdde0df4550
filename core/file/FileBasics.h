// What the file steps below loading, saving and committing share: an owned
// descriptor, the names of files kept beside the data file, identity checks
// and whole writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere::file {

using Clock = std::chrono::steady_clock;

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded.
  bool Close() noexcept;

 private:
  int fd_;
};

// `what` followed by the file name in double quotes: the user's messages.
std::string Quoted(const char* what, const std::string& fileName);

// The folder `path` is in; "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// ".<name><suffix>" beside `path`.
std::filesystem::path Sibling(const std::filesystem::path& path, std::string_view suffix);

bool SameFile(const struct stat& a, const struct stat& b) noexcept;

// Whether `fd` is still what `path` names, without following a link there.
bool NameDenotes(const std::filesystem::path& path, int fd) noexcept;

// Flushes the folder of `path`, so that a rename or an unlink in it lasts.
void SyncFolder(const std::filesystem::path& path) noexcept;

// Writes all of `text` at `offset`; false when a write fails or writes nothing.
bool WriteAllAt(int fd, std::string_view text, off_t offset) noexcept;

}  // namespace quillmere::file
