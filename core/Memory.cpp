/*
 * Rounds byte ranges to whole pages and advises the kernel about them, to get huge pages for big
 * buffers or to give pages back.
 */
#include "core/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quillmere {

void HintLargeRegion(void* p, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  if (size < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounded inward, so that pages shared with neighbouring memory stay out; the mask needs a power
  // of two as page size.
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

void ReleasePages(const char* data, std::size_t size, std::size_t begin, std::size_t end) noexcept {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  begin = (begin + page - 1) / page * page;
  // With 4096-byte pages and size 10000, end 10000 becomes 12288, but 9000 becomes 8192, which
  // spares the page still partly wanted.
  end = end >= size ? (size + page - 1) / page * page : end / page * page;
  if (begin < end) ::madvise(const_cast<char*>(data) + begin, end - begin, MADV_DONTNEED);
}

std::unique_ptr<char[]> AllocateBytes(std::size_t size) {
  auto p = std::make_unique_for_overwrite<char[]>(size);
  HintLargeRegion(p.get(), size);
  return p;
}

}  // namespace quillmere
