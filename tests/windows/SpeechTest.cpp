// Speech through the real engine: the waveforms it makes, the speaker button
// without a voice, and requests that replace each other. What would go to the
// sound card is recorded instead.
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/support/WindowTest.h"
#include "windows/MainWindow.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/speech/Speech.h"
#include "windows/speech/SpeechEngine.h"

using namespace quillmere::windows;
using namespace quillmere::windows::platform;
using namespace quillmere::windows::speech;

using quillmere::testing::WorkingFolder;

namespace {

struct Waveform {
  double seconds = 0, rms = 0;
};

// Root mean square of 16-bit samples: {3, -4} sums to 25, and the square root of 25 / 2 is about
// 3.5. The sum is kept in a double, as the squares of a few seconds of speech would overflow an
// int. No samples give 0 seconds and 0 RMS instead of a division by zero; rate must be above 0.
Waveform Measure(const std::int16_t* samples, std::size_t count, int rate) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return {double(count) / rate, count ? std::sqrt(sum / double(count)) : 0};
}

// What the speech thread played and stopped, in order.
struct Played {
  // play() and stop() write under this lock and Log() and Plays() read under it, so a test can
  // poll while the speech thread appends.
  std::mutex mutex;
  std::vector<QByteArray> log;  // "stop", or the samples played
  // One callback for each play, in play order. Stops add nothing here, so the indexes differ from
  // those of log: after {A, "stop", B}, B's callback is finish[1].
  std::vector<std::function<void(bool)>> finish;
  int rate = 0;
  // Returns a copy, which the caller can index after the lock is released.
  std::vector<QByteArray> Log() {
    std::lock_guard lock(mutex);
    return log;
  }
  // Counts the entries that are not "stop": {A, "stop", B} gives 2.
  int Plays() {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const QByteArray& e) { return e != "stop"; }));
  }
};

// Plays nothing; what it was given ends when the test says so.
class RecordingOutput : public Speech::Output {
 public:
  explicit RecordingOutput(std::shared_ptr<Played> played) : played_(std::move(played)) {}
  // Stores the samples and their callback under one lock, so a test that sees n plays also finds n
  // callbacks. The callback is not called here: the playback stays unfinished until a test calls
  // it.
  void play(QByteArray pcm, int sampleRate, std::function<void(bool)> finished) override {
    std::lock_guard lock(played_->mutex);
    played_->log.push_back(std::move(pcm));
    played_->rate = sampleRate;
    played_->finish.push_back(std::move(finished));
  }
  // Leaves the callback of the stopped playback in place, so that a test can still deliver its end
  // late.
  void stop() override {
    std::lock_guard lock(played_->mutex);
    played_->log.push_back("stop");
  }

 private:
  std::shared_ptr<Played> played_;
};

// The factory holds its own reference to the record, so each output it makes writes to the same
// log, whenever it is called.
Speech::OutputFactory Recording(const std::shared_ptr<Played>& played) {
  return [played] { return std::make_unique<RecordingOutput>(played); };
}

// Two bytes make a sample: 44100 bytes at a rate of 22050 are 22050 samples, or 1 second.
Waveform Measure(const QByteArray& pcm, int rate) {
  return Measure(reinterpret_cast<const std::int16_t*>(pcm.constData()), static_cast<std::size_t>(pcm.size()) / 2,
                 rate);
}

// The first description is long on purpose: the button test tells a spoken headword (under 1.5 s)
// from a spoken description (over 3 s) by length alone.
const char kData[] =
    "জল [ jol ]  water; any liquid like water, or the rain that falls on the fields in the wet season\r\n"
    "পানি [ pani ]  water, drinking\r\n";

}  // namespace

class SpeechTest : public QObject {
  Q_OBJECT

 private slots:
  // First: the engine is not loaded from the installed data yet.
  void withoutTheVoiceTheButtonIsDisabledAndSaysWhatToInstall();
  void theEngineMakesAPlausibleWaveform_data();
  void theEngineMakesAPlausibleWaveform();
  void theEngineStopsWhenTold();
  void aRequestWhileSpeakingReplacesTheOldOne();
  void theButtonSpeaksTheHeadwordThenTheDescription();
  void withoutASoundOutputTheButtonAndStatusBarSaySo();
};

// Qt Test calls this to fill the table for the test of the same name without "_data". The bounds
// are in seconds, and wide, as only a plausible length is checked.
void SpeechTest::theEngineMakesAPlausibleWaveform_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("voice");
  QTest::addColumn<double>("shortest");
  QTest::addColumn<double>("longest");
  QTest::newRow("Bengali word") << QString::fromUtf8("জল") << QStringLiteral("bn") << 0.15 << 1.5;
  QTest::newRow("Bengali phrase") << QString::fromUtf8("আমি বাংলায় গান গাই") << QStringLiteral("bn") << 1.0 << 5.0;
  QTest::newRow("English description") << QStringLiteral("water; a clear liquid that falls as rain and fills the seas")
                                       << QStringLiteral("en") << 2.0 << 8.0;
}

void SpeechTest::theEngineMakesAPlausibleWaveform() {
  QFETCH(QString, text);
  QFETCH(QString, voice);
  QFETCH(double, shortest);
  QFETCH(double, longest);
  SpeechEngine engine;
  QVERIFY2(engine.error().empty(), engine.error().c_str());
  QVERIFY(engine.HasVoice("bn"));
  std::vector<std::int16_t> samples;
  QVERIFY(
      engine.Synthesize(text.toStdString(), voice.toLatin1().constData(), [&](const std::int16_t* s, std::size_t n) {
        // The samples come in pieces, each appended here; returning true asks for the next one.
        samples.insert(samples.end(), s, s + n);
        return true;
      }));
  const Waveform w = Measure(samples.data(), samples.size(), engine.sampleRate());
  QVERIFY2(w.seconds >= shortest && w.seconds <= longest,
           qPrintable(QString::number(w.seconds) + QStringLiteral(" s")));
  // 500 is about 1.5 % of the 32768 a 16-bit sample can reach.
  QVERIFY2(w.rms > 500, qPrintable(QStringLiteral("RMS %1").arg(w.rms)));  // not silence
}

void SpeechTest::theEngineStopsWhenTold() {
  SpeechEngine engine;
  std::size_t pieces = 0;
  // The callback returns true for piece 1 and false for piece 2. Synthesize must then report false
  // and not call again, so the count stays at 2; the text has to be long enough to give two
  // pieces.
  QVERIFY(!engine.Synthesize("water; a clear liquid that falls as rain and fills the seas", "en",
                             [&](const std::int16_t*, std::size_t) { return ++pieces < 2; }));
  QCOMPARE(pieces, 2u);
  QVERIFY(!engine.HasVoice("no-such-voice"));
}

void SpeechTest::withoutTheVoiceTheButtonIsDisabledAndSaysWhatToInstall() {
  WorkingFolder dir(kData);
  QTemporaryDir empty;
  Speech speech(empty.path(), Recording(std::make_shared<Played>()));
  speech.start();
  // Declared after the speech object it is given a pointer to, so it is destroyed first.
  MainWindow w(MainWindow::LoadMode::Now, &speech);
  w.show();
  auto* button = w.findChild<QAbstractButton*>(QStringLiteral("speakButton"));
  QTRY_COMPARE(speech.status(), Speech::Status::Unavailable);
  QVERIFY(!button->isEnabled());
  QVERIFY2(button->toolTip().contains(QStringLiteral("install the package espeak-ng-data")),
           qPrintable(button->toolTip()));
  // Neither the shortcut nor a request does anything.
  QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
  speech.speak("জল", Speech::Voice::Bengali);
  QVERIFY(!speech.speaking());
}

void SpeechTest::aRequestWhileSpeakingReplacesTheOldOne() {
  auto played = std::make_shared<Played>();
  Speech speech(QString(), Recording(played));
  speech.start();
  QTRY_COMPARE(speech.status(), Speech::Status::Ready);
  QSignalSpy speaking(&speech, &Speech::speakingChanged);

  // Long enough to be synthesised while the next request comes.
  std::string longText;
  // 40 times 54 characters, which take far longer to say than the 3 seconds allowed below: if this
  // text were played instead of the second, that check would fail.
  for (int i = 0; i < 40; ++i) longText += "a clear liquid that falls as rain and fills the seas; ";
  speech.speak(longText, Speech::Voice::English);
  speech.speak("water and rain", Speech::Voice::English);
  QTRY_COMPARE(played->Plays(), 1);
  QVERIFY(speech.speaking());
  // The first was dropped while it was made: only the second was played.
  QVERIFY(Measure(played->Log().back(), played->rate).seconds < 3);

  // Now while the second plays: it is stopped before the third plays.
  speech.speak("জল", Speech::Voice::Bengali);
  QTRY_COMPARE(played->Plays(), 2);
  const std::vector<QByteArray> log = played->Log();
  // The stop must come directly before the third request's samples, which are the last entry.
  QCOMPARE(log[log.size() - 2], QByteArray("stop"));
  const Waveform third = Measure(log.back(), played->rate);
  QVERIFY(third.seconds > 0.15 && third.seconds < 1.5 && third.rms > 500);

  // The second's end no longer counts; the third's does.
  std::vector<std::function<void(bool)>> finish;
  {
    std::lock_guard lock(played->mutex);
    // Copied so that the callbacks run without the lock, which play() and stop() also take.
    finish = played->finish;
  }
  // Three requests but two plays: finish[0] belongs to the second request and finish[1] to the
  // third.
  QCOMPARE(finish.size(), 2u);
  finish[0](true);
  // Without this the next check could pass merely because the stale end was still queued.
  QCoreApplication::sendPostedEvents(&speech, QEvent::MetaCall);  // the end it told of, handled
  QVERIFY(speech.speaking());
  finish[1](true);
  QTRY_VERIFY(!speech.speaking());
  QCOMPARE(speaking.size(), 2);  // on once, off once
}

// The recording output never reports an end by itself, so each press after the first comes while
// the playback before it is unfinished.
void SpeechTest::theButtonSpeaksTheHeadwordThenTheDescription() {
  WorkingFolder dir(kData);
  auto played = std::make_shared<Played>();
  Speech speech(QString(), Recording(played));
  speech.start();
  MainWindow w(MainWindow::LoadMode::Now, &speech);
  w.show();
  auto* button = w.findChild<QAbstractButton*>(QStringLiteral("speakButton"));
  QTRY_VERIFY(button->isEnabled());
  QCOMPARE(button->toolTip(),
           QStringLiteral("Hear the word (Alt+S). Press again, or Shift+Alt+S, to hear its meaning."));
  // Call it only after waiting for the expected number of plays, so that the last entry is the new
  // samples and not an earlier playback or a "stop".
  const auto lastSeconds = [&] { return Measure(played->Log().back(), played->rate).seconds; };

  QTest::mouseClick(button, Qt::LeftButton);  // জল
  QTRY_COMPARE(played->Plays(), 1);
  QVERIFY(lastSeconds() < 1.5);
  QTest::mouseClick(button, Qt::LeftButton);  // its long description
  QTRY_COMPARE(played->Plays(), 2);
  QVERIFY(lastSeconds() > 3);
  QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);  // the headword again
  QTRY_COMPARE(played->Plays(), 3);
  QVERIFY(lastSeconds() < 1.5);
  QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
  QTRY_COMPARE(played->Plays(), 4);
  QVERIFY(lastSeconds() > 3);
}

// Finishes at once, played or not as the test says: a sound output that is
// missing, then appears.
class SwitchedOutput : public Speech::Output {
 public:
  explicit SwitchedOutput(std::shared_ptr<std::atomic<bool>> present) : present_(std::move(present)) {}
  // Calls finished before returning, with true if the sound was heard and false if there is no
  // output.
  void play(QByteArray, int, std::function<void(bool)> finished) override { finished(present_->load()); }
  void stop() override {}

 private:
  std::shared_ptr<std::atomic<bool>> present_;
};

void SpeechTest::withoutASoundOutputTheButtonAndStatusBarSaySo() {
  WorkingFolder dir(kData);
  // Atomic, as the test changes it while play() may read it on another thread.
  auto present = std::make_shared<std::atomic<bool>>(false);
  Speech speech(QString(), [present] { return std::make_unique<SwitchedOutput>(present); });
  speech.start();
  MainWindow w(MainWindow::LoadMode::Now, &speech);
  w.show();
  auto* button = w.findChild<QAbstractButton*>(QStringLiteral("speakButton"));
  auto* status = w.findChild<PanelStatusBar*>(QStringLiteral("statusBar"));
  const QString tip = QStringLiteral("Hear the word (Alt+S). Press again, or Shift+Alt+S, to hear its meaning.");
  // The voice is there, so the button is enabled with its usual tip; the missing output only shows
  // once something is played.
  QTRY_VERIFY(button->isEnabled());
  QCOMPARE(button->toolTip(), tip);
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_COMPARE(status->panelText(0), QStringLiteral("No sound output: nothing can be heard."));
  QVERIFY2(button->toolTip().startsWith(QStringLiteral("No sound output")), qPrintable(button->toolTip()));
  QVERIFY(button->isEnabled());  // a press tries again
  // An unheard playback ends the speech too; waiting for that lets the next press start from rest.
  QTRY_VERIFY(!speech.speaking());
  // The user's next action takes the note away; the next unheard press says it again.
  QTest::keyClick(w.findChild<QWidget*>(QStringLiteral("searchBox")), Qt::Key_Left);
  QCOMPARE(status->panelText(0), QString());
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_COMPARE(status->panelText(0), QStringLiteral("No sound output: nothing can be heard."));
  QTRY_VERIFY(!speech.speaking());
  // From here playbacks count as heard, and one such playback must bring back the usual tip and
  // leave the status panel empty.
  present->store(true);
  QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
  QTRY_COMPARE(button->toolTip(), tip);
  QCOMPARE(status->panelText(0), QString());
}

QTEST_MAIN(SpeechTest)
#include "SpeechTest.moc"
