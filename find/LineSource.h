// The lines of a dictionary as the suggestion index reads them: in memory,
// or read when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::find {

// Lines of a dictionary that are not in memory, read when asked for.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The bytes [begin, end) of the lines' text, in `scratch` or kept
  // elsewhere; fewer when they cannot be read.
  virtual std::string_view Read(std::uint64_t begin, std::uint64_t end, std::string& scratch) const noexcept = 0;
  // All of the text, read on the first call and kept. Throws when it
  // cannot be read.
  virtual std::string_view Whole() const = 0;
};

// The lines of a dictionary as the index reads them: `text` holds every line,
// line i starting at starts[i] and ending, before its CR LF, lone CR or LF,
// at starts[i + 1] (starts has count + 1 offsets; the last is text.size()).
// With a `reader` and no `text`, the lines are read through the reader.
struct LineSource {
  std::string_view text;
  const std::uint64_t* starts = nullptr;
  std::size_t count = 0;
  const LineReader* reader = nullptr;
  // Line i; through a reader, valid until the thread asks for another line.
  std::string_view Line(std::size_t i) const noexcept;
  // The whole text, read through the reader when it is not in memory.
  std::string_view Text() const { return text.empty() && reader ? reader->Whole() : text; }
};

}  // namespace quillmere::find
