// Reading the word under the pointer in a picture taken off the screen, in a
// process of its own (the program quillmere-ocr-reader, started on the first
// read and ended when idle), so that Tesseract, its model and the libraries it
// brings take no memory in a copy of the dictionary that is not reading the
// screen, and a picture that brings Tesseract down does not bring the
// dictionary down with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ocr/TextReader.h"

namespace quillmere::ocr {

// Pixels taken off the screen: rows of width * 4 bytes, in X11's and Qt's
// 32-bit layout (see Picture::FromBgrx), and the pointer's place in them.
struct ScreenPixels {
  std::uint32_t width = 0, height = 0;
  int pointerX = 0, pointerY = 0;
  std::vector<unsigned char> bgrx;
};

struct WordsAtPointer {
  std::vector<ReadWord> words;    // every word read, in reading order; empty: nothing read
  std::size_t nearest = 0;        // the word nearest the pointer
  std::vector<Reading> readings;  // its readings, then those of reading it again alone
};

// What the reader process answers when it cannot read (its model is missing,
// memory is short): the process itself is as it was.
class ReaderFailure : public ReaderError {
 public:
  using ReaderError::ReaderError;
};

// The exchange with the reader process over a stream: a request is the
// pixels, an answer the words or the reason nothing could be read. Each
// Receive returns nothing at the end of the stream and throws ReaderError
// for a message cut short or out of bounds.
bool SendPixels(int fd, const ScreenPixels& pixels);
std::optional<ScreenPixels> ReceivePixels(int fd);
bool SendWords(int fd, const WordsAtPointer& words);
bool SendFailure(int fd, const std::string& message);
// Throws ReaderFailure with the reader's own message for a failure.
std::optional<WordsAtPointer> ReceiveWords(int fd);

// The reader process, seen from the program that asks it.
class PointerReader {
 public:
  explicit PointerReader(std::string program) : program_(std::move(program)) {}
  ~PointerReader();
  PointerReader(const PointerReader&) = delete;
  PointerReader& operator=(const PointerReader&) = delete;

  // Starts the process if it does not run, and has it read `pixels`. Throws
  // ReaderError when it cannot start, stops, answers nothing within
  // `deadline` (it is then ended) or cannot read (the model is missing).
  // One read at a time: calls from several threads wait for each other.
  WordsAtPointer Read(const ScreenPixels& pixels, std::chrono::milliseconds deadline);

  // Ends the process; the next read starts it again.
  void Stop();
  bool running() const;
  pid_t pid() const;

 private:
  void Start();
  void StopLocked();

  const std::string program_;
  mutable std::mutex mutex_;
  pid_t pid_ = -1;
  int socket_ = -1;
};

}  // namespace quillmere::ocr
