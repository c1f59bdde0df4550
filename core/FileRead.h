// Reading a whole file, failing loudly instead of giving part of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere::file {

// The function every read of a data file goes through; tests replace it to
// make reads fail.
using PreadFunction = ssize_t (*)(int fd, void* to, std::size_t length, off_t offset);
void SetPread(PreadFunction f) noexcept;

// Reads the whole regular file open at `fd`, however it grows meanwhile.
// Gives nullopt when a read fails.
std::optional<std::pair<std::unique_ptr<char[]>, std::size_t>> ReadWhole(int fd);

}  // namespace quillmere::file
