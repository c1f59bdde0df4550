// Files written for the formats of other dictionary programs: replaced whole
// when they are done.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/FileInput.h"
#include "core/file/WholeFile.h"

namespace quillmere::cli {

// A new content for `path`, written through a file::WholeFileWriter and put
// in place by Commit(), so a failure leaves the old file (or none), and a
// committed file is on disk. Every failure throws InputError naming the
// file; the new file is removed unless it was committed.
class FileReplacer {
 public:
  // The new file gets the permission bits `mode`.
  FileReplacer(std::string path, mode_t mode);
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  void Write(std::string_view bytes);
  // Writes `bytes` over what was written at `offset`.
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  void Commit();

 private:
  [[noreturn]] void Fail(int error);
  std::string path_;
  std::optional<file::WholeFileWriter> out_;
};

// Replaces `path` with `bytes` through a FileReplacer.
void ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace quillmere::cli
