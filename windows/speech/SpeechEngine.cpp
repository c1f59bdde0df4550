#include "windows/speech/SpeechEngine.h"

#include <atomic>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

namespace quillmere::windows::speech {
namespace {

std::atomic<bool> engineExists{false};

// libespeak-ng is never terminated: espeak_ng_Terminate can hang joining its
// thread (after a second initialisation, or a terminate before), and it cannot
// be loaded again after one. It stays loaded until the process ends, and a new
// engine on the same data uses what is loaded.
std::string loadedPath;
bool loaded = false;

// Milliseconds of sound handed over at a time.
constexpr int kPieceMs = 20;

std::string StatusMessage(espeak_ng_STATUS status) {
  char text[512] = {};
  espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
  return text;
}

struct Synthesis {
  const SpeechEngine::Consumer& consume;
  bool stopped = false;
};

int Deliver(short* samples, int count, espeak_EVENT* events) {
  auto* synthesis = static_cast<Synthesis*>(events->user_data);
  if (synthesis->stopped) return 1;
  if (samples && count > 0 &&
      !synthesis->consume(reinterpret_cast<const std::int16_t*>(samples), static_cast<std::size_t>(count)))
    synthesis->stopped = true;
  return synthesis->stopped ? 1 : 0;
}

}  // namespace

SpeechEngine::SpeechEngine(const std::string& dataPath) {
  if (engineExists.exchange(true)) {
    error_ = "another speech engine is in use";
    return;
  }
  if (!loaded || loadedPath != dataPath) {
    loaded = false;
    espeak_ng_InitializePath(dataPath.empty() ? nullptr : dataPath.c_str());
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK) status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kPieceMs, nullptr);
    if (status != ENS_OK) {
      error_ = StatusMessage(status);
      engineExists = false;
      return;
    }
    loaded = true;
    loadedPath = dataPath;
  }
  espeak_SetSynthCallback(Deliver);
  sampleRate_ = espeak_ng_GetSampleRate();
  loaded_ = true;
}

SpeechEngine::~SpeechEngine() {
  if (loaded_) engineExists = false;
}

bool SpeechEngine::HasVoice(const char* voice) { return loaded_ && espeak_ng_SetVoiceByName(voice) == ENS_OK; }

bool SpeechEngine::Synthesize(std::string_view text, const char* voice, const Consumer& consume) {
  if (!HasVoice(voice)) return false;
  const std::string terminated(text);
  Synthesis synthesis{consume};
  const espeak_ng_STATUS status = espeak_ng_Synthesize(terminated.c_str(), terminated.size() + 1, 0, POS_CHARACTER, 0,
                                                       espeakCHARS_UTF8, nullptr, &synthesis);
  return status == ENS_OK && !synthesis.stopped;
}

}  // namespace quillmere::windows::speech
