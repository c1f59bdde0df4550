#include "cli/formats/Entries.h"

#include <algorithm>
#include <cstring>

#include "cli/Text.h"
#include "core/WordList.h"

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
  // The shape of ComposeEntryLine, written straight into the block.
  pronunciation = OneLine(pronunciation, storage_[1]);
  description = OneLine(description, storage_[2]);
  constexpr std::string_view kOpen = " [ ", kClose = " ]  ";
  const std::size_t size = word.size() + kOpen.size() + pronunciation.size() + kClose.size() + description.size();
  char* const line = Allocate(size);
  char* p = line;
  for (const std::string_view part : {word, kOpen, pronunciation, kClose, description}) {
    if (!part.empty()) std::memcpy(p, part.data(), part.size());
    p += part.size();
  }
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
