/*
 * Hands lookups to one worker thread through a queue guarded by `mutex_`, and that thread alone
 * uses the history file. Callers change the shared state and signal `wake_`; after each write or
 * clear, Run signals `done_` for Flush and Clear, which wait with a time limit. Failures are
 * stored as messages, since the exceptions arise on the worker.
 */
#include "core/kept/HistoryRecorder.h"

#include "core/file/FileBasics.h"
#include "core/file/FileError.h"

namespace quillmere::kept {

HistoryRecorder::HistoryRecorder(std::filesystem::path file)
    : path_(std::move(file)), file_(path_), thread_([this] { Run(); }) {}

HistoryRecorder::~HistoryRecorder() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // going to sleep.
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HistoryRecorder::Record(Lookup lookup) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(lookup));
  }
  wake_.notify_one();
}

std::vector<Lookup> HistoryRecorder::Flush(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last lookup may have left it and still be on its way to the
  // file, which `writing_` tells.
  done_.wait_for(lock, wait, [this] { return queue_.empty() && !writing_ && clearsDone_ == clearsWanted_; });
  return {queue_.begin(), queue_.end()};
}

void HistoryRecorder::Clear(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  queue_.clear();
  // The number of this request, so that the wait ends only with a clear that began after it was
  // made. If the wait times out, the request still stands and the worker carries it out later.
  const int mine = ++clearsWanted_;
  wake_.notify_one();
  if (!done_.wait_for(lock, wait, [this, mine] { return clearsDone_ >= mine; }))
    throw FileError(file::Quoted("Unable to create file ", path_.string()));
  if (clearFailure_) throw FileError(*std::exchange(clearFailure_, std::nullopt));
}

std::optional<std::string> HistoryRecorder::TakeFailure() {
  const std::lock_guard lock(mutex_);
  return std::exchange(failure_, std::nullopt);
}

void HistoryRecorder::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty() || clearsDone_ < clearsWanted_; });
    std::optional<std::string> failed;
    // Clears go first: Clear emptied the queue, so whatever is queued now was recorded after the
    // request and must survive it.
    if (clearsDone_ < clearsWanted_) {
      // Noted before unlocking: a request arriving while the file is being cleared raises
      // `clearsWanted_` beyond this value and gets another round.
      const int wanted = clearsWanted_;
      lock.unlock();
      try {
        file_.Clear();
      } catch (const std::exception& e) {
        failed = e.what();
      }
      lock.lock();
      clearFailure_ = std::move(failed);
      clearsDone_ = wanted;
    } else if (!queue_.empty()) {
      Lookup lookup = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
      // The mutex is free during the disk work, so Record can queue meanwhile. An exception must
      // not leave this thread's function, as that would end the program.
      lock.unlock();
      try {
        file_.Record(lookup);
      } catch (const std::exception& e) {
        failed = e.what();
      }
      lock.lock();
      writing_ = false;
      if (failed) {
        failure_ = std::move(failed);
        if (stop_) queue_.clear();  // the program is ending: no further wait
      }
    } else {
      return;  // stopping, and nothing left
    }
    done_.notify_all();
  }
}

}  // namespace quillmere::kept
