#include "cli/formats/Entries.h"

#include <algorithm>

#include "cli/Text.h"
#include "core/EntryLine.h"

namespace quillmere::cli::formats {

void EntrySink::Add(std::string_view word, std::string_view pronunciation, std::string_view description) {
  word = OneLine(word, storage_[0]);
  if (word.empty()) {
    ++emptyWords;
    return;
  }
  if (word.find('[') != std::string_view::npos) {
    ++bracketWords;
    return;
  }
  // Composed straight into the block.
  pronunciation = OneLine(pronunciation, storage_[1]);
  description = OneLine(description, storage_[2]);
  const std::size_t size = EntryLineSize(word, pronunciation, description);
  char* const line = Allocate(size);
  WriteEntryLine(line, word, pronunciation, description);
  lines_.emplace_back(line, size);
}

char* EntrySink::Allocate(std::size_t size) {
  if (size > left_) {
    // Blocks grow to 64 MiB, large enough for huge pages; a longer line
    // gets a block of its own.
    constexpr std::size_t kLargestBlock = std::size_t{64} << 20;
    const std::size_t block = std::max(size, nextBlock_);
    nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
    blocks_.push_back(AllocateBytes(block));
    free_ = blocks_.back().get();
    left_ = block;
  }
  char* p = free_;
  free_ += size;
  left_ -= size;
  return p;
}

}  // namespace quillmere::cli::formats
