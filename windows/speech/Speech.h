// Speaking a headword in Bengali or a description in English, off the
// user-interface thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

class QAbstractButton;
class QAudioSink;
class QThread;

namespace quillmere::windows::speech {
class SpeechWorker;

// The speech thread: it loads the engine (SpeechEngine) once started, synthesises
// each request there and plays it through an Output made there. A request
// replaces the one before it, even while that one is being synthesised.
class Speech : public QObject {
  Q_OBJECT

 public:
  enum class Voice { Bengali, English };
  enum class Status { Loading, Ready, Unavailable };

  // Plays 16-bit mono samples; made and used on the speech thread.
  class Output {
   public:
    virtual ~Output() = default;
    // Starts playing `pcm`, replacing what plays; calls `finished` once it
    // ended (`played`) or could not start for want of a sound output (not
    // `played`).
    virtual void play(QByteArray pcm, int sampleRate, std::function<void(bool played)> finished) = 0;
    // Stops at once; `finished` is not called for what was stopped.
    virtual void stop() = 0;
  };
  using OutputFactory = std::function<std::unique_ptr<Output>()>;

  // The installed data, and the default audio device.
  explicit Speech(QObject* parent = nullptr) : Speech(QString(), {}, parent) {}
  // The engine's data from `dataPath` (a folder holding espeak-ng-data; the
  // installed data when empty), played through what `makeOutput` makes (the
  // default audio device when empty).
  Speech(const QString& dataPath, OutputFactory makeOutput, QObject* parent = nullptr);
  ~Speech() override;

  // Loads the engine on the speech thread; until then, and while it loads,
  // the status is Loading. Called once, when the program is not busy.
  void start();

  Status status() const { return status_; }
  // Why speech is unavailable, and what to install: for a tooltip.
  const QString& problem() const { return problem_; }
  // Whether a request is being synthesised or played.
  bool speaking() const { return speaking_; }
  // False once a request found no sound output to play on, until one played
  // or the system tells of a new sound output. Each request tries again.
  bool hasSoundOutput() const { return soundOutput_; }

  // Speaks UTF-8 `text` with the voice, stopping what is spoken. Ignored
  // while the engine is not ready.
  void speak(std::string text, Voice voice);
  void stop();

 signals:
  void statusChanged();
  void speakingChanged(bool speaking);
  void soundOutputChanged(bool present);
  // A request ended unheard, for want of a sound output.
  void unheard();

 private:
  friend class SpeechWorker;
  void loaded(bool ready, const QString& problem);
  void ended(unsigned request, bool played);
  void setSoundOutput(bool present);

  QThread* thread_;
  SpeechWorker* worker_;
  std::shared_ptr<std::atomic<unsigned>> latest_;  // the request to serve
  Status status_ = Status::Loading;
  QString problem_;
  bool speaking_ = false;
  bool started_ = false;
  bool soundOutput_ = true;
  bool defaultOutput_;  // plays on the default audio device
};

// The part of an entry line to speak.
enum class EntryPart { Headword, Description };

// Speaks the headword of the entry `line` in Bengali, or its description in
// English.
void SpeakEntry(Speech& speech, std::string_view line, EntryPart part);

// A window's speaker button: what a press speaks of the entry shown.
class EntrySpeaker {
 public:
  explicit EntrySpeaker(Speech* speech) : speech_(speech) {}
  // The entry line the window now shows; empty when it shows none.
  void show(std::string_view line);
  // A press: the headword, or the description when `description` (Shift
  // held) or when the press before, on this entry, spoke the headword.
  void press(bool description);

 private:
  Speech* speech_;
  std::string entry_;
  bool spokeHeadword_ = false;
};

// Keeps `button` enabled while `speech` is ready, with `tip` as its tooltip
// (or, while there is no sound output, a tooltip saying so); otherwise
// disabled, its tooltip saying what to install. Disabled when `speech` is
// null.
void TieSpeakButton(QAbstractButton* button, Speech* speech, const QString& tip);

// The text that tells there is no sound output.
QString NoSoundOutputText();

// Plays through the default audio device with Qt Multimedia; without one,
// or when it cannot be opened, finishes at once, not played.
class AudioSinkOutput : public Speech::Output {
 public:
  ~AudioSinkOutput() override;
  void play(QByteArray pcm, int sampleRate, std::function<void(bool played)> finished) override;
  void stop() override;

  // Runs on the speech thread when the device first takes samples of a
  // request (for the benchmark).
  std::function<void()> onFirstSamples;

 private:
  class Source : public QIODevice {
   public:
    Source(AudioSinkOutput* output, QByteArray pcm);
    bool isSequential() const override { return false; }
    qint64 size() const override { return pcm_.size(); }

   protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

   private:
    AudioSinkOutput* output_;
    QByteArray pcm_;
    bool handed_ = false;
  };

  QAudioSink* sink_ = nullptr;
  std::unique_ptr<Source> source_;
  std::function<void(bool)> finished_;
};

}  // namespace quillmere::windows::speech
