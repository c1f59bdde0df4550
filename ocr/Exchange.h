// The messages between a program and its reader process, over a stream
// socket. Each is a header (the magic "QMOR", a version, its kind and the
// length of its body) then the body. A message is checked against a cap for
// its kind before its body is read; the body is taken into memory only as
// it arrives, and decoded from what arrived, so that a peer claiming more
// than it sends costs nothing. Both ways are done within a deadline (the
// peer not reading is given up on as one not writing) with poll and
// non-blocking sends and receives.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ocr/TextReader.h"

namespace quillmere::ocr {

using Clock = std::chrono::steady_clock;
// When an exchange must be over; none: it waits as long as it takes.
using Deadline = std::optional<Clock::time_point>;

// The peer did not send or take a message before its deadline.
class ReaderTimeout : public ReaderError {
 public:
  using ReaderError::ReaderError;
};

// What the reader process answers when it cannot read (its model is missing,
// memory is short): the process itself is as it was.
class ReaderFailure : public ReaderError {
 public:
  using ReaderError::ReaderError;
};

// Pixels taken off the screen: rows of width * 4 bytes, in X11's and Qt's
// 32-bit layout (see Picture::FromBgrx), and the pointer's place in them.
struct ScreenPixels {
  std::uint32_t width = 0, height = 0;
  int pointerX = 0, pointerY = 0;
  std::vector<unsigned char> bgrx;
};

// The bytes of a picture file (PNG, JPEG, ...), all of whose words are read.
struct PictureFile {
  std::string bytes;
};

using ReadRequest = std::variant<ScreenPixels, PictureFile>;

struct WordsAtPointer {
  std::vector<ReadWord> words;    // every word read, in reading order; empty: nothing read
  std::size_t nearest = 0;        // the word nearest the pointer
  std::vector<Reading> readings;  // its readings, then those of reading it again alone
};

// Caps on a message: no screen is larger than 40 million pixels, no picture
// file sent is larger than 64 MiB, no answer longer than 64 MiB.
inline constexpr std::uint64_t kMaxScreenPixels = 40'000'000;
inline constexpr std::uint64_t kMaxPictureFile = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxAnswer = std::uint64_t{64} << 20;

// Each Send returns false when the peer is gone, and throws ReaderTimeout
// when it has not taken the message by `deadline`. Each Receive returns
// nothing at the end of the stream before a message, throws ReaderTimeout
// when the message is not whole by `deadline`, and ReaderError for one
// that is broken, cut short or over its cap.
bool SendRequest(int fd, const ReadRequest& request, Deadline deadline = {});
std::optional<ReadRequest> ReceiveRequest(int fd, Deadline deadline = {});
bool SendWords(int fd, const WordsAtPointer& words, Deadline deadline = {});
// A failure of the reader (ReaderFailure) or of the picture (PictureError).
bool SendFailure(int fd, const std::string& message, Deadline deadline = {});
bool SendRefusal(int fd, const std::string& message, Deadline deadline = {});
// Throws ReaderFailure or PictureError with the reader's own message for a
// failure or a refusal.
std::optional<WordsAtPointer> ReceiveWords(int fd, Deadline deadline = {});

}  // namespace quillmere::ocr
