/*
 * Gives one line of a dictionary without its line ending, from memory or through the reader.
 */
#include "find/LineSource.h"

namespace quillmere::find {

std::string_view LineSource::Line(std::size_t i) const noexcept {
  const std::size_t begin = starts[i], end = starts[i + 1];
  std::string_view line;
  if (text.empty() && reader) {
    // The view returned may point here, so it must outlive the call; one per thread.
    thread_local std::string scratch;
    line = reader->Read(begin, end, scratch);
  } else {
    line = text.substr(begin, end - begin);
  }
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace quillmere::find
