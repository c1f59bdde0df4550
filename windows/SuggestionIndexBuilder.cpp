/*
 * Builds the suggestion index on a background thread and emits built() on this object's thread.
 * Each start() first stops earlier builds and takes a new generation number, which the build
 * carries along to show whether its result is still wanted.
 */
#include "windows/SuggestionIndexBuilder.h"

#include <sys/resource.h>
#include <unistd.h>

#include "find/StoredIndex.h"
#include "find/SuggestionIndex.h"
#include "windows/Dictionary.h"

namespace quillmere::windows {

void SuggestionIndexBuilder::stop() {
  ++generation_;
  // A finished build is dropped; the others end soon after.
  std::erase_if(builds_, [](const Build& b) { return b.done->load(); });
  // This only asks; a build not yet done stays in builds_, so the caller need not wait for it.
  for (Build& b : builds_) b.thread.request_stop();
}

void SuggestionIndexBuilder::start(const Dictionary& dictionary) {
  stop();
  const int generation = generation_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  const LoadedFile& loaded = dictionary.loadedFrom();
  const find::FileState state = loaded.rewrite ? find::FileState{} : find::FileState::Of(loaded.st);
  std::jthread thread([this, lines = dictionary.lines(), words = dictionary.words(), name = dictionary.fileName(),
                       state, generation, done, mapping = loaded.mapping](std::stop_token stop) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    auto index = std::make_shared<const find::SuggestionIndex>(find::StoredIndex::ForLines(
        name, state, lines, stop, nullptr, &words, [&](std::uint64_t begin, std::uint64_t end) {
          // Pages are released only where the lines lie in the mapping itself.
          if (mapping && lines.text().data() == mapping->bytes().data()) mapping->Release(begin, end);
        }));
    if (mapping) mapping->Release();
    if (!stop.stop_requested())
      QMetaObject::invokeMethod(
          this,
          [this, index = std::move(index), generation] {
            // A stop can come after the result was queued: a build of generation 1 is dropped here
            // once a second start has made it 2.
            if (generation == generation_) emit built(index);  // else the lines changed meanwhile
          },
          Qt::QueuedConnection);
    // Set last, so that joining a thread marked done in stop() hardly waits.
    done->store(true);
  });
  builds_.push_back({std::move(done), std::move(thread)});
}

}  // namespace quillmere::windows
