// Reading the word under the pointer in a picture taken off the screen, in a
// process of its own (the program quillmere-ocr-reader, started on the first
// read and ended when idle), so that Tesseract, its model and the libraries it
// brings take no memory in a copy of the dictionary that is not reading the
// screen, and a picture that brings Tesseract down does not bring the
// dictionary down with it. quillmere-dict reads picture files in a reader
// process too (itself, forked), so that a picture that takes too long is
// given up on: the process is ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "ocr/Exchange.h"

namespace quillmere::ocr {

// The reader process, seen from the program that asks it.
class PointerReader {
 public:
  // The reader is `program`, its input and output the socket.
  explicit PointerReader(std::string program) : program_(std::move(program)) {}
  // The reader is this process forked, running `serve` on the socket and
  // ending with what it returns: for a program that has the reading in it
  // and has not read with Tesseract itself (OpenMP's threads, which
  // Tesseract starts, are not in the child).
  explicit PointerReader(std::function<int(int fd)> serve) : serve_(std::move(serve)) {}
  ~PointerReader();
  PointerReader(const PointerReader&) = delete;
  PointerReader& operator=(const PointerReader&) = delete;

  // Starts the process if it does not run, and has it read `request`, the
  // whole exchange within `deadline`. Throws ReaderTimeout when the process
  // has not taken the request and answered by then, ReaderError when it
  // cannot start, stops or answers what is no answer (it is ended in these
  // three cases; the next read starts another), ReaderFailure when it cannot
  // read (the model is missing), PictureError when the picture cannot be
  // read. One read at a time: calls from several threads wait for each other.
  WordsAtPointer Read(const ReadRequest& request, std::chrono::milliseconds deadline);

  // Starts the process if it does not run.
  void Start();
  // Ends the process; the next read starts it again.
  void Stop();
  bool running() const;
  pid_t pid() const;

 private:
  void StartLocked();
  void StopLocked();

  const std::string program_;
  const std::function<int(int)> serve_;
  mutable std::mutex mutex_;
  pid_t pid_ = -1;
  int socket_ = -1;
};

}  // namespace quillmere::ocr
