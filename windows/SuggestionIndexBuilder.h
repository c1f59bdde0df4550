// The suggestion index of the dictionary's lines, made (or read where it is
// stored) on a thread of its own while the window is used.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QObject>

namespace quillmere::find {
class SuggestionIndex;
}

namespace quillmere::windows {
class Dictionary;

// Each start stops the builds of earlier lines, whose indexes are never
// given; going stops every build and waits for them.
class SuggestionIndexBuilder : public QObject {
  Q_OBJECT

 public:

  // Makes the index of the lines `dictionary` holds now, at the lowest
  // priority (the window and the user's other programs come first); the
  // lines the build has read go back to the page cache.
  void start(const Dictionary& dictionary);
  // Stops the builds: the lines they are of are no longer shown.
  void stop();

 signals:
  // The index of the lines of the last start.
  void built(std::shared_ptr<const find::SuggestionIndex> index);

 private:
  struct Build {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  int generation_ = 0;  // of the index wanted now
  std::vector<Build> builds_;
};

}  // namespace quillmere::windows
