// Writing a file whole, the one way the program does: the new bytes go to a
// new temporary file beside it (CreateTemporary), are flushed to disk
// (fsync), and are put at its name in one step (rename); then its folder is
// flushed (fsync), so that the new name lasts. Whoever opens the file sees
// its old content or the whole new one; a crash before Commit returns leaves
// one of the two, and after it the new one. The data file itself is saved
// by Replace (FileSave.h), which keeps what it replaces and writes its
// temporary file through WriteSynced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/file/FileBasics.h"

namespace quillmere::file {

// Names a temporary file for RemoveTemporariesNow for as long as it lives
// (a few at once; further ones are not named).
class TemporaryName {
 public:
  TemporaryName() noexcept = default;
  explicit TemporaryName(const std::string& path) noexcept;
  ~TemporaryName();
  TemporaryName(TemporaryName&& other) noexcept;
  TemporaryName& operator=(TemporaryName&& other) noexcept;

 private:
  int slot_ = -1;
};

// Removes every temporary file that a TemporaryName names. Only unlink(2) is
// called: a signal handler may call it (SIGINT, SIGTERM), so that an
// interrupted save leaves nothing behind.
void RemoveTemporariesNow() noexcept;

// A new, empty file ".<name>.<n>.tmp" beside `path`, readable by its owner
// only and held under a flock for as long as it is open, so that
// RemoveStaleTemporaries leaves it alone; named for RemoveTemporariesNow.
// Nothing when none can be created.
struct Temporary {
  Fd fd;
  std::filesystem::path path;
  TemporaryName name;
};
std::optional<Temporary> CreateTemporary(const std::filesystem::path& path);

// Writes all of `text` at the start of `fd` and flushes it to disk; false,
// errno set, when a write or the flush fails.
bool WriteSynced(int fd, std::string_view text) noexcept;

// Puts the file `from` at `to`, where nothing may exist: Exists when
// something does; Failed, errno set, when it cannot be put there.
enum class Placed { Done, Exists, Failed };
Placed PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// A new content for `path`, written in pieces and put in place by Commit.
// Every failure gives false (or Failed) with errno set; the temporary file
// is removed unless it was committed.
class WholeFileWriter {
 public:
  // A new temporary file beside `path`, with the permission bits `mode`;
  // nothing, errno set, when it cannot be made.
  static std::optional<WholeFileWriter> Start(const std::filesystem::path& path, mode_t mode);
  ~WholeFileWriter();
  WholeFileWriter(WholeFileWriter&& other) noexcept;
  WholeFileWriter& operator=(WholeFileWriter&& other) noexcept;

  // Appends `bytes` (through a buffer).
  bool Write(std::string_view bytes);
  // Writes `bytes` over what was written at `offset`.
  bool WriteAt(std::uint64_t offset, std::string_view bytes);

  enum class Put {
    Replace,   // over whatever is at the path
    IfAbsent,  // only where nothing is: Exists otherwise, the path left alone
  };
  // Flushes the written bytes to disk.
  bool Sync();
  // Sync, then puts the bytes at the path and flushes the folder.
  Placed Commit(Put put);

 private:
  WholeFileWriter(std::filesystem::path path, Temporary tmp) : path_(std::move(path)), tmp_(std::move(tmp)) {}
  bool Flush();
  void Discard() noexcept;

  std::filesystem::path path_;
  std::optional<Temporary> tmp_;
  std::string buffer_;
  std::uint64_t end_ = 0;  // of what was flushed
};

// Writes `text` as the file `path` through a WholeFileWriter, with the
// permission bits `mode`. With `replace` false a file already at `path` is
// left alone. Throws FileError `"<path>" already exists` then, `Unable to
// create file "<path>"` when it cannot be made, and `Stream write error` when
// the text could not be written whole.
void WriteFileWhole(const std::filesystem::path& path, std::string_view text, mode_t mode, bool replace);

}  // namespace quillmere::file
