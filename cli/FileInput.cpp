/*
 * Reads files whole into memory, inflates gzip data and keeps the expansion within an
 * ImportBudget. ReadMaybeCompressed gets the raw bytes from ReadWholeFile, which adds the file's
 * size to the budget's sources, and hands gzip data to Inflate, which stops at the caller's size
 * or at what the budget has left. The budget is shared state: unless a limit was given, it can
 * grow as more files are read. Failures leave as InputError with the path in front.
 */
#include "cli/FileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <zlib.h>

#include "core/Memory.h"
#include "core/file/FileBasics.h"

namespace quillmere::cli {

namespace {

using file::Fd;

std::string Reason(int error) { return std::strerror(error); }

bool IsGzip(std::string_view b) {
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f && static_cast<unsigned char>(b[1]) == 0x8b;
}

// The gzip trailer's size of the uncompressed data, modulo 2^32.
std::size_t SizeHint(std::string_view b) {
  // Ten header bytes and eight trailer bytes are the least a gzip file can have; anything shorter
  // has no trailer to read.
  if (b.size() < 18) return 0;
  const auto* t = reinterpret_cast<const unsigned char*>(b.data() + b.size() - 4);
  return t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<std::size_t>(t[3]) << 24);
}

// Inflates `in` up to `upTo` bytes, or one more to tell that there is more.
Decompressed Inflate(const std::string& path, std::string_view in, std::uint64_t upTo, ImportBudget& budget) {
  // The bound of 2^62 keeps `cap + 1` from wrapping when both other limits are huge.
  const std::uint64_t cap = std::min({upTo, budget.Left(), std::uint64_t{1} << 62});
  // The trailer's size is only a hint: it may lie.
  std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(SizeHint(in), 4096), cap) + 1);
  auto out = AllocateBytes(capacity);
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw InputError(path + ": cannot decompress (zlib)");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  std::size_t size = 0, left = in.size();
  int rc = Z_OK;
  // Runs until the stream ends or one byte past `cap` has come out; that extra byte is what shows
  // there is more.
  while (rc != Z_STREAM_END && size <= cap) {
    if (size == capacity) {
      const std::size_t bigger =
          static_cast<std::size_t>(std::min<std::uint64_t>(capacity * std::uint64_t{2}, cap + 1));
      auto next = AllocateBytes(bigger);
      std::memcpy(next.get(), out.get(), size);
      out = std::move(next);
      capacity = bigger;
    }
    // zlib counts in uInt, which may be narrower than size_t, so input and output are offered in
    // chunks of at most 1 GiB.
    const uInt inChunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    z.avail_in = inChunk;
    const uInt outChunk = static_cast<uInt>(std::min<std::size_t>(capacity - size, 1u << 30));
    z.next_out = reinterpret_cast<Bytef*>(out.get() + size);
    z.avail_out = outChunk;
    rc = inflate(&z, Z_NO_FLUSH);
    left -= inChunk - z.avail_in;
    size += outChunk - z.avail_out;
    // Z_BUF_ERROR alone only means no progress was possible, as with a full buffer. With no input
    // left and room still in the output, the stream was cut short.
    if (rc == Z_BUF_ERROR && left == 0 && z.avail_out != 0) rc = Z_DATA_ERROR;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      const std::string why = rc == Z_DATA_ERROR && z.msg ? z.msg : "unexpected end of data";
      inflateEnd(&z);
      throw InputError(path + ": corrupt compressed data (" + why + ")");
    }
  }
  inflateEnd(&z);
  Decompressed result;
  if (size > cap) {
    // A `cap` below `upTo` means the budget set the bound and the import fails; otherwise the
    // caller's size was reached, and the extra byte is dropped.
    if (cap < upTo) throw budget.Exceeded(path);
    result.more = true;
    size = static_cast<std::size_t>(cap);
  }
  budget.Spend(size, path);
  result.bytes = Bytes(std::move(out), size);
  return result;
}

void RequireRegular(const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return;
  if (S_ISDIR(st.st_mode)) throw InputError(path + ": is a folder");
  const char* kind = S_ISFIFO(st.st_mode)                         ? "a FIFO"
                     : S_ISSOCK(st.st_mode)                       ? "a socket"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                  : "of another kind";
  throw InputError(path + ": not a regular file (" + kind + ")");
}

}  // namespace

Bytes ReadWholeFile(const std::string& path, ImportBudget* budget) {
  // A FIFO would hang the open or the read, a device could be read forever:
  // only a regular file is opened, and O_NONBLOCK keeps one that became a
  // FIFO meanwhile from hanging the open.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) RequireRegular(path, st);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) throw InputError(path + ": " + Reason(errno));
  // Checked again on the descriptor, as the path may have come to name something else since the
  // stat.
  RequireRegular(path, st);
  if (budget) budget->AddSource(static_cast<std::uint64_t>(st.st_size));
  // One byte beyond the stated size lets the closing read return 0 without growing the buffer: a
  // 100-byte file gets 101. Only a file that yields more than its stated size makes the buffer
  // double.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1, size = 0;
  auto data = AllocateBytes(capacity);
  for (;;) {
    if (size == capacity) {
      auto bigger = AllocateBytes(capacity * 2);
      std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd.get(), data.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(path + ": " + Reason(errno));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  return Bytes(std::move(data), size);
}

Decompressed ReadMaybeCompressed(const std::string& path, std::uint64_t upTo, ImportBudget& budget) {
  Bytes raw = ReadWholeFile(path, &budget);
  if (IsGzip(raw.view())) return Inflate(path, raw.view(), upTo, budget);
  Decompressed plain;
  plain.bytes = std::move(raw);
  return plain;
}

std::uint64_t ImportBudget::Limit() const noexcept {
  if (given_) return given_;
  constexpr std::uint64_t kFloor = std::uint64_t{256} << 20;
  // 10 MiB of sources would give 160 MiB, so the floor of 256 MiB applies; 100 MiB gives 1600 MiB.
  // Sources too large to multiply by 16 saturate instead of wrapping.
  return std::max(kFloor, sources_ > UINT64_MAX / 16 ? UINT64_MAX : 16 * sources_);
}

void ImportBudget::Spend(std::uint64_t bytes, const std::string& path) {
  // Tested before adding, so a refused amount leaves `spent_` as it was.
  if (bytes > Left()) throw Exceeded(path);
  spent_ += bytes;
}

InputError ImportBudget::Exceeded(const std::string& path) const {
  const std::string mib = std::to_string(Limit() >> 20) + " MiB";
  return InputError(path + ": the import would take more than " + mib +
                    (given_
                         ? " (--max-size); give a larger --max-size to allow more"
                         : " (16 times the size of the files read, at least 256 MiB); give --max-size to allow more"));
}

void RequireInFolder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return;
  const std::filesystem::path home = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
  if (ec) return;
  // Compares whole path components: for the folder `/a/dict`, `/a/dict/x.idx` passes while
  // `/a/dict2/x.idx` does not. The folder itself is refused too.
  const auto [end, _] = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
  if (end != home.end() || real == home)
    throw InputError(path + ": leads outside the dictionary's folder (to " + real.string() + "); not read");
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace quillmere::cli
