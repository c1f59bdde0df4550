// Allocation of the core's large buffers.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quillmere {

// Asks the system to back the pages of [p, p + size) with huge pages, where it
// can. Large buffers are filled right after they are allocated, and on some
// virtual machines every first touch of a 4 KiB page costs microseconds.
void HintLargeRegion(void* p, std::size_t size) noexcept;

// Lets the system take back the whole pages within [begin, end) of the
// mapping of `size` bytes at `data` (end past size: to the mapping's end).
// Pages of a file mapping are read again when touched; those of memory of
// the program's own come back as zeros.
void ReleasePages(const char* data, std::size_t size, std::size_t begin, std::size_t end) noexcept;

// `size` uninitialised bytes.
std::unique_ptr<char[]> AllocateBytes(std::size_t size);

// std::allocator that gives the hint for what it allocates.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>().allocate(n);
    HintLargeRegion(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) noexcept { return true; }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace quillmere
