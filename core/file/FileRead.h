// Reading files whole or in ranges, failing loudly instead of giving part of
// what was asked for.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere::file {

// Bytes read: the buffer and how many of its bytes hold them.
using Buffer = std::pair<std::unique_ptr<char[]>, std::size_t>;

// The call that reads bytes from a file: ::pread, or one a caller gives in
// its place (a read that fails part-way, in the tests).
using PreadFunction = ssize_t (*)(int fd, void* to, std::size_t length, off_t offset);

// Reads up to `length` bytes at `offset` into `to`: fewer when the file ends
// first, -1 when a read fails.
std::ptrdiff_t ReadAt(int fd, char* to, std::size_t length, std::uint64_t offset,
                      PreadFunction read = &::pread) noexcept;

// Reads the whole regular file open at `fd`, however it grows meanwhile.
// Gives nullopt when a read fails.
std::optional<Buffer> ReadWhole(int fd, PreadFunction read = &::pread);

// The bytes [offset, offset + length) of `fd`, fewer when the file ends
// first. Gives nullopt when a read fails.
std::optional<Buffer> ReadRange(int fd, std::uint64_t offset, std::size_t length, PreadFunction read = &::pread);

}  // namespace quillmere::file
