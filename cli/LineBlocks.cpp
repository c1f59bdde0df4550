#include "cli/LineBlocks.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Memory.h"
#include "core/file/FileBasics.h"
#include "core/file/FileError.h"
#include "core/file/FileRead.h"

namespace quillmere::cli {
namespace {

bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

// Reads [offset, offset + length), fewer at the end of the file; throws on a read error.
std::size_t ReadSome(int fd, const std::string& fileName, char* to, std::size_t length, std::uint64_t offset) {
  const std::ptrdiff_t n = file::ReadAt(fd, to, length, offset);
  if (n < 0) throw FileError(file::Quoted("Unable to open file ", fileName));
  return static_cast<std::size_t>(n);
}

}  // namespace

std::pair<std::uint64_t, char> FindByte(int fd, const std::string& fileName, std::uint64_t offset, std::uint64_t to,
                                        std::string_view stops) {
  constexpr std::size_t kBlock = 64 * 1024;
  auto block = AllocateBytes(kBlock);
  while (offset < to) {
    const std::size_t n = ReadSome(fd, fileName, block.get(), std::min<std::uint64_t>(kBlock, to - offset), offset);
    if (n == 0) break;
    const char* end = block.get() + n;
    const char* hit = std::find_first_of(static_cast<const char*>(block.get()), end, stops.begin(), stops.end());
    if (hit != end) return {offset + static_cast<std::uint64_t>(hit - block.get()), *hit};
    offset += n;
  }
  return {to, '\0'};
}

void LineBlockReader::Read(int fd, const std::string& fileName, std::uint64_t from, std::uint64_t to) const {
  auto buffer = AllocateBytes(blockSize);
  char* const buf = buffer.get();
  std::size_t held = 0;
  std::uint64_t at = from, start = from;  // the next byte to read; the file offset of buf[0]
  for (;;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize - held, to - at));
    const std::size_t n = want ? ReadSome(fd, fileName, buf + held, want, at) : 0;
    at += n;
    const std::size_t end = held + n;
    std::size_t complete = end;  // after the last line break
    while (complete > held && !IsBreak(buf[complete - 1])) --complete;
    if (n == 0 || at >= to) {  // the end of the range: its last line may have no break
      if (end > 0) block(buf, buf + end, start);
      return;
    }
    if (complete == held) {
      held = end;
      if (held < blockSize) continue;
      // A line longer than the block: given by its head, then skipped.
      if (!longLine(start, std::string_view(buf, held))) return;
      const auto [lineEnd, stop] = FindByte(fd, fileName, at, to, "\r\n");
      if (lineEnd >= to) return;
      at = start = lineEnd;
      held = 0;
      continue;
    }
    if (!block(buf, buf + complete, start)) return;
    held = end - complete;
    std::memmove(buf, buf + complete, held);
    start += complete;
  }
}

}  // namespace quillmere::cli
