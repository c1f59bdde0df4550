// The time from a speech request to the first samples the audio device takes,
// against the time the engine alone needs to make the same samples. Needs a
// sound server (a null sink does).
//
//   quillmere_speech [RUNS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "windows/speech/Speech.h"
#include "windows/speech/SpeechEngine.h"

using namespace quillmere::windows;
using namespace quillmere::windows::speech;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> t) {
  std::sort(t.begin(), t.end());
  // Nearest rank, rounded up: 21 times give (1995 + 99) / 100 - 1 = 19, the second largest. `t`
  // must hold at least one time, as size() - 1 would wrap around on an empty one.
  const std::size_t p95 = std::min(t.size() - 1, (t.size() * 95 + 99) / 100 - 1);
  std::printf("%s: median %.2f ms, p95 %.2f ms, min %.2f ms (%zu runs)\n", what, t[t.size() / 2], t[p95], t.front(),
              t.size());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  const std::string word = "জলপ্রপাত";
  std::vector<double> first, made;
  {
    // Clock ticks at the first samples, 0 while none were taken. Declared before `speech`, whose
    // output callback refers to it, so that it is destroyed after it.
    std::atomic<Clock::rep> handed{0};
    Speech speech(QString(), [&handed] {
      auto output = std::make_unique<AudioSinkOutput>();
      output->onFirstSamples = [&handed] { handed = Clock::now().time_since_epoch().count(); };
      return output;
    });
    speech.start();
    // qWaitFor keeps the event loop running while it waits. Both a timeout and a load that ends in
    // another state than Ready stop the program here.
    if (!QTest::qWaitFor([&] { return speech.status() != Speech::Status::Loading; }, 10'000) ||
        speech.status() != Speech::Status::Ready) {
      std::fprintf(stderr, "quillmere_speech: %s\n", qPrintable(speech.problem()));
      return 1;
    }
    // One request more than `runs`; the first is made but not counted.
    for (int r = 0; r < runs + 1; ++r) {
      // Cleared before the request, or the wait below would end at once on the previous round's
      // time.
      handed = 0;
      const Clock::time_point start = Clock::now();
      speech.speak(word, Speech::Voice::Bengali);
      if (!QTest::qWaitFor([&] { return handed != 0; }, 5000)) {
        std::fprintf(stderr, "quillmere_speech: no samples reached the device (is there a sound server?)\n");
        return 1;
      }
      // Uses the time the callback stored, so the delay until qWaitFor notices it is not counted.
      if (r > 0) first.push_back(Ms(Clock::time_point(Clock::duration(handed.load())) - start));
      // Lets the word end before the next request; after 5 s the loop goes on regardless.
      static_cast<void>(QTest::qWaitFor([&] { return !speech.speaking(); }, 5000));
    }
  }
  SpeechEngine engine;
  for (int r = 0; r < runs; ++r) {
    const Clock::time_point start = Clock::now();
    engine.Synthesize(word, "bn", [](const std::int16_t*, std::size_t) { return true; });
    made.push_back(Ms(Clock::now() - start));
  }
  Print("request to the first samples taken by the audio device", first);
  Print("the engine making the whole word alone", made);
  return 0;
}
