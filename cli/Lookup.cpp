#include "Lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "DataFile.h"

namespace quillmere::cli {

namespace {

bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

// Calls `onLine` for the matching lines of [begin, end), which starts at a
// line start and ends after a line break (or at the end of the file). Gives
// false once `onLine` has asked to stop.
bool ScanBlock(const char* begin, const char* end, std::string_view word, bool prefix, std::size_t& found,
               const std::function<bool(std::string_view)>& onLine) {
  const char* p = begin;
  while (p < end) {
    const char* hit =
        static_cast<const char*>(::memmem(p, static_cast<std::size_t>(end - p), word.data(), word.size()));
    if (!hit) break;
    const char* lineEnd = hit;
    while (lineEnd < end && !IsBreak(*lineEnd)) ++lineEnd;
    if (hit == begin || IsBreak(hit[-1])) {
      // The headword ends one byte before the line's first '['; `word` holds no '['.
      const char* after = hit + word.size();
      bool match;
      if (prefix) {
        const void* bracket =
            after < lineEnd ? std::memchr(after, '[', static_cast<std::size_t>(lineEnd - after)) : nullptr;
        match = bracket && static_cast<const char*>(bracket) > after;
      } else {
        match = lineEnd - after >= 2 && after[1] == '[';
      }
      if (match) {
        ++found;
        if (!onLine(std::string_view(hit, static_cast<std::size_t>(lineEnd - hit)))) return false;
      }
    }
    p = lineEnd;
  }
  return true;
}

}  // namespace

std::size_t ScanHeadwords(const std::string& fileName, std::string_view word, bool prefix,
                          const std::function<bool(std::string_view)>& onLine) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("Unable to open file \"" + fileName + "\"");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::size_t found = 0;
  if (word.empty() || word.find_first_of("[\r\n") != std::string_view::npos) return 0;

  // Blocks small enough to stay in the processor's cache; a longer line
  // makes the buffer grow.
  std::size_t capacity = 256 * 1024, held = 0;
  auto buffer = std::make_unique<char[]>(capacity);
  for (;;) {
    if (held == capacity) {
      auto bigger = std::make_unique<char[]>(capacity * 2);
      std::memcpy(bigger.get(), buffer.get(), held);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, buffer.get() + held, capacity - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("Unable to open file \"" + fileName + "\"");
    if (n == 0) {
      ScanBlock(buffer.get(), buffer.get() + held, word, prefix, found, onLine);
      return found;
    }
    const char* begin = buffer.get();
    const char* end = begin + held + n;
    const char* complete = end;  // after the last line break
    while (complete > begin + held && !IsBreak(complete[-1])) --complete;
    if (complete == begin + held) {
      // No break in what was read: keep reading into the same line.
      held += static_cast<std::size_t>(n);
      continue;
    }
    if (!ScanBlock(begin, complete, word, prefix, found, onLine)) return found;
    held = static_cast<std::size_t>(end - complete);
    std::memmove(buffer.get(), complete, held);
  }
}

}  // namespace quillmere::cli
