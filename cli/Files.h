// Whole files in and out, for the formats of other dictionary programs.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmere::cli {

// A failure the user is shown as one line; what() is that line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a file, held in one buffer.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// The content of `path`. Throws InputError naming the file when it cannot be
// read or is not a regular file (a folder, a FIFO, a device, a socket):
// nothing is read from those.
Bytes ReadWholeFile(const std::string& path);

// The content of `path`, decompressed when it is gzip (dictzip is gzip with an
// extra header field). Throws InputError when it cannot be read, or when the
// compressed data is corrupt or cut short.
Bytes ReadMaybeCompressed(const std::string& path);

// True when a file (or folder) of that name exists.
bool Exists(const std::string& path);

// A new content for `path`, written through a buffer to a new file beside it
// and renamed over it by Commit(), so a failure leaves the old file (or
// none). The file is not flushed to disk: what is written this way is a copy
// that can be made again. Every failure throws InputError naming the file;
// the new file is removed unless it was committed.
class FileReplacer {
 public:
  explicit FileReplacer(std::string path);
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(int error);
  std::string path_, tmp_, buffer_;
  int fd_ = -1;
};

// Replaces `path` with `bytes` through a FileReplacer.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace quillmere::cli
