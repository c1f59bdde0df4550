// Speech synthesis through libespeak-ng: text in, 16-bit mono samples out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere::windows::speech {
// libespeak-ng keeps its state in the process: one engine may exist at a time,
// and it is used from the thread that made it. The library stays loaded until
// the process ends. Nothing here plays a sound.
class SpeechEngine {
 public:
  // Gets the samples in pieces as they are made; gives false to stop.
  using Consumer = std::function<bool(const std::int16_t* samples, std::size_t count)>;

  // Loads the engine from `dataPath` (a folder holding espeak-ng-data, or that
  // folder itself), or from the installed data when it is empty. A failure
  // leaves the engine unusable and says why in error().
  explicit SpeechEngine(const std::string& dataPath = {});
  ~SpeechEngine();
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // Why the engine did not load; empty when it did.
  const std::string& error() const { return error_; }
  // Samples a second.
  int sampleRate() const { return sampleRate_; }

  // Whether the voice of that espeak-ng name ("bn", "en") can be loaded.
  bool HasVoice(const char* voice);

  // Synthesises UTF-8 `text` with the named voice, handing the samples to
  // `consume`. Gives true when the whole text was made, false when the voice
  // is missing, the engine did not load or `consume` stopped it.
  bool Synthesize(std::string_view text, const char* voice, const Consumer& consume);

 private:
  std::string error_;
  int sampleRate_ = 0;
  bool loaded_ = false;
};

}  // namespace quillmere::windows::speech
