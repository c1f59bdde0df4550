// Files read for the formats of other dictionary programs: whole, or
// decompressed, within what an import may take.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// How much an import may expand to: every byte it decompresses and every
// byte of the entry lines it makes count, against a limit that is given or
// else follows the size of the files read (16 times it, at least 256 MiB).
class ImportBudget {
 public:
  // `limit` 0: the limit follows the files read.
  explicit ImportBudget(std::uint64_t limit = 0) noexcept : given_(limit) {}
  // A file of `bytes` was read.
  void AddSource(std::uint64_t bytes) noexcept { sources_ += bytes; }
  std::uint64_t Limit() const noexcept;
  std::uint64_t Left() const noexcept { return Limit() - std::min(spent_, Limit()); }
  // Takes `bytes`. Throws InputError naming `path` when they are more than
  // what is left.
  void Spend(std::uint64_t bytes, const std::string& path);
  // The InputError for `path` that needs more than is left.
  InputError Exceeded(const std::string& path) const;

 private:
  std::uint64_t given_, sources_ = 0, spent_ = 0;
};

// The content of `path`. Throws InputError naming the file when it cannot be
// read or is not a regular file (a folder, a FIFO, a device, a socket):
// nothing is read from those. With `budget`, the file's size is added to its
// sources.
Bytes ReadWholeFile(const std::string& path, ImportBudget* budget = nullptr);

struct Decompressed {
  Bytes bytes;
  bool more = false;  // decompression stopped at the size asked for: there is more
};

// The content of `path`, decompressed when it is gzip (dictzip is gzip with an
// extra header field), at most its first `upTo` bytes; what is decompressed
// is spent from `budget`, past whose end nothing is decompressed. Throws
// InputError when the file cannot be read, when the compressed data is
// corrupt or cut short before `upTo` bytes, or (ImportBudget::Exceeded) when
// the budget runs out first.
Decompressed ReadMaybeCompressed(const std::string& path, std::uint64_t upTo, ImportBudget& budget);

// Throws InputError when `path`, through its symbolic links, leads outside the
// folder `folder` (as its links resolve): a companion file of a downloaded
// dictionary that points at another file of the user. A path that does not
// resolve is left for its read to report.
void RequireInFolder(const std::string& path, const std::string& folder);

// True when a file (or folder) of that name exists.
bool Exists(const std::string& path);

}  // namespace quillmere::cli
