// Writing lookups into the history on a thread of its own, so that showing an
// entry never waits for the disk or for another program's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/kept/History.h"

namespace quillmere::kept {

class HistoryRecorder {
 public:
  explicit HistoryRecorder(std::filesystem::path file);
  // Writes what is queued, then ends the thread.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // Queues the lookup; HistoryFile::Record writes it, in the order recorded.
  // Takes a lock only long enough to queue it.
  void Record(Lookup lookup);

  // Waits up to `wait` until every lookup queued so far is written (or
  // failed); gives those still queued then, oldest first: none unless the
  // file stayed locked.
  std::vector<Lookup> Flush(std::chrono::milliseconds wait);

  // Empties the history: the queued lookups are dropped and the file cleared
  // (HistoryFile::Clear) behind a write in progress. Waits for it up to
  // `wait`; throws its FileError, or FileError `Unable to create file
  // "<path>"` when the wait ends first.
  void Clear(std::chrono::milliseconds wait = std::chrono::seconds(5));

  // The message of the last failure to write a lookup, once.
  std::optional<std::string> TakeFailure();

 private:
  void Run();

  const std::filesystem::path path_;
  HistoryFile file_;  // used by the thread only
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Lookup> queue_;
  bool writing_ = false;  // a lookup taken from the queue is being written
  int clearsWanted_ = 0;  // clears asked for
  int clearsDone_ = 0;    // and done
  std::optional<std::string> clearFailure_;
  std::optional<std::string> failure_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace quillmere::kept
