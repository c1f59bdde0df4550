/*
 * Writes a replacement file through a WholeFileWriter and turns its failures into InputError;
 * `out_` is empty once Commit or Fail has run, so no write or second Commit may follow.
 */
#include "cli/FileOutput.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere::cli {
namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

FileReplacer::FileReplacer(std::string path, mode_t mode) : path_(std::move(path)) {
  // Cleared so that a failure which sets no errno is not explained by an older one; EIO is
  // reported then.
  errno = 0;
  out_ = file::WholeFileWriter::Start(path_, mode);
  if (!out_) throw InputError(path_ + ": cannot create (" + Reason(errno ? errno : EIO) + ")");
}

void FileReplacer::Write(std::string_view bytes) {
  errno = 0;
  if (!out_->Write(bytes)) Fail(errno);
}

void FileReplacer::WriteAt(std::uint64_t offset, std::string_view bytes) {
  errno = 0;
  if (!out_->WriteAt(offset, bytes)) Fail(errno);
}

void FileReplacer::Fail(int error) {
  out_.reset();
  throw InputError(path_ + ": cannot write (" + Reason(error ? error : ENOSPC) + ")");
}

void FileReplacer::Commit() {
  errno = 0;
  if (out_->Commit(file::WholeFileWriter::Put::Replace) != file::Placed::Done) Fail(errno);
  out_.reset();
}

void ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  FileReplacer out(path, mode);
  out.Write(bytes);
  out.Commit();
}

}  // namespace quillmere::cli
