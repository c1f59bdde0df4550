// Reading a range of the data file in blocks of whole lines, without ever
// holding a line longer than a block: such a line is given by its start and
// first bytes, and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere::cli {

struct LineBlockReader {
  // Lines [begin, end) that start at file offset `offset`: `begin` is a line
  // start, `end` follows a line break or is the end of the range. False stops.
  std::function<bool(const char* begin, const char* end, std::uint64_t offset)> block;
  // A line at `offset` longer than a block, of which `head` are the first
  // bytes (no line break among them). False stops.
  std::function<bool(std::uint64_t offset, std::string_view head)> longLine;
  std::size_t blockSize = 128 * 1024;

  // Reads the lines that start in [from, to) of `fd`; `from` is a line start.
  // Throws FileError `Unable to open file "<fileName>"` when a read fails.
  void Read(int fd, const std::string& fileName, std::uint64_t from, std::uint64_t to) const;
};

// The offset of the first byte at or after `offset`, before `to`, that is one
// of `stops`, with that byte; `to` and '\0' when there is none. Throws
// FileError `Unable to open file "<fileName>"` when a read fails.
std::pair<std::uint64_t, char> FindByte(int fd, const std::string& fileName, std::uint64_t offset, std::uint64_t to,
                                        std::string_view stops);

}  // namespace quillmere::cli
