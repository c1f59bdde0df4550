#include "cli/FileOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere::cli {
namespace {

std::string Reason(int error) { return std::strerror(error); }

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

FileReplacer::FileReplacer(std::string path, mode_t mode) : path_(std::move(path)) {
  errno = 0;
  tmp_ = file::CreateTemporary(path_);
  if (!tmp_) throw InputError(path_ + ": cannot create (" + Reason(errno ? errno : EIO) + ")");
  ::fchmod(tmp_->fd.get(), mode);
  buffer_.reserve(kBufferSize);
}

FileReplacer::~FileReplacer() {
  if (tmp_) ::unlink(tmp_->path.c_str());
}

void FileReplacer::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() > kBufferSize) {
    buffer_ = bytes;
    Flush();
  } else {
    buffer_ += bytes;
  }
}

void FileReplacer::WriteAt(std::uint64_t offset, std::string_view bytes) {
  Flush();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(tmp_->fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void FileReplacer::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(tmp_->fd.get(), buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void FileReplacer::Fail(int error) {
  ::unlink(tmp_->path.c_str());
  tmp_.reset();
  throw InputError(path_ + ": cannot write (" + Reason(error) + ")");
}

void FileReplacer::Commit() {
  Flush();
  file::Temporary tmp = std::move(*tmp_);
  tmp_.reset();
  if (!tmp.fd.Close() || ::rename(tmp.path.c_str(), path_.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.path.c_str());
    throw InputError(path_ + ": cannot write (" + Reason(e) + ")");
  }
}

void ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  FileReplacer out(path, mode);
  out.Write(bytes);
  out.Commit();
}

}  // namespace quillmere::cli
