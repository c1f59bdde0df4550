// The text selected in another program, read without ever holding up the
// program: on X11 the primary selection, through a connection of its own on a
// thread of its own, with a deadline and a size limit, so that an owner that
// never answers, answers a byte at a time or offers hundreds of megabytes
// costs the deadline at most and no memory (Qt's QClipboard waits for the
// owner for seconds, on the program's own thread, and takes everything it
// offers); elsewhere the clipboard (Wayland has no primary selection),
// through QClipboard, whose Wayland reads are bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

namespace quillmere::windows::platform {
class SelectionReader : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    Text,      // the selection, as UTF-8 bytes (Latin-1 offered as STRING is converted)
    Nothing,   // no selection, an empty one, or none that is text
    TooLarge,  // more than the limit
    NoAnswer,  // its owner did not answer within the deadline
  };
  struct Selection {
    Outcome outcome = Outcome::Nothing;
    std::string text;
  };

  static constexpr std::chrono::milliseconds kDeadline{300};

  // Reads at most `maxBytes` bytes of a selection.
  explicit SelectionReader(std::size_t maxBytes, QObject* parent = nullptr);
  // Waits for the reads under way, which end by their deadline.
  ~SelectionReader() override;

  // Starts reading the selection; `done` runs on this object's thread, from
  // its event loop, with what was read, within the deadline.
  void read(std::function<void(const Selection&)> done);

  // Reads the primary selection of the X display `display` (the
  // environment's when null) by the ICCCM's protocol, INCR transfers
  // included, waiting for its owner until `deadline`. Blocks: for a thread.
  static Selection ReadX11(const char* display, std::size_t maxBytes, std::chrono::steady_clock::time_point deadline);

 private:
  struct Read {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::size_t maxBytes_;
  std::vector<Read> reads_;
};

}  // namespace quillmere::windows::platform
