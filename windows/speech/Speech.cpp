/*
 * Speaks texts on a thread of its own. Speech posts load, say and stop to the worker, which
 * synthesises a whole text into memory, plays it through an Output and posts loaded() and ended()
 * back. Both sides share the counter latest_: speak() and stop() raise it, and a request whose
 * number is no longer the latest is skipped, broken off, or ignored for the speaking state when it
 * ends. speak() does nothing until loaded() has reported the voices ready, which start() sets
 * going.
 */
#include "windows/speech/Speech.h"

#include <QAbstractButton>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QThread>

#include "core/WordList.h"
#include "windows/speech/SpeechEngine.h"

namespace quillmere::windows::speech {
namespace {

// Longer texts are cut at a space before this many bytes: a few minutes of
// speech, synthesised in well under a tenth of a second.
constexpr std::size_t kMaxSpoken = 4096;

const QString kInstall = QStringLiteral("install the package espeak-ng-data");

}  // namespace

// Built on Speech's thread, then moved; from there on its methods run on the speech thread,
// reached by queued calls. It touches Speech only by posting back.
class SpeechWorker : public QObject {
 public:
  SpeechWorker(Speech* speech, QString dataPath, Speech::OutputFactory makeOutput,
               std::shared_ptr<std::atomic<unsigned>> latest)
      : speech_(speech),
        dataPath_(std::move(dataPath)),
        makeOutput_(std::move(makeOutput)),
        latest_(std::move(latest)) {}

  void load() {
    engine_ = std::make_unique<SpeechEngine>(dataPath_.toStdString());
    QString problem;
    if (!engine_->error().empty())
      problem = QStringLiteral("No speech: espeak-ng did not load (%1); %2.")
                    .arg(QString::fromStdString(engine_->error()), kInstall);
    else if (!engine_->HasVoice("bn"))
      problem = QStringLiteral("No speech: espeak-ng has no Bengali voice; %1.").arg(kInstall);
    // Made here and not in the constructor, so that the output belongs to the thread that uses and
    // destroys it.
    output_ = makeOutput_ ? makeOutput_() : std::make_unique<AudioSinkOutput>();
    QMetaObject::invokeMethod(
        speech_, [speech = speech_, problem] { speech->loaded(problem.isEmpty(), problem); }, Qt::QueuedConnection);
  }

  void say(unsigned request, const std::string& text, Speech::Voice voice) {
    if (request != *latest_) return;  // a newer one is queued
    output_->stop();
    QByteArray pcm;
    // The number is looked at again for each chunk: while request 7 is synthesised, a stop() makes
    // the latest 8, and the next chunk ends the work.
    const bool whole = engine_->Synthesize(
        text, voice == Speech::Voice::Bengali ? "bn" : "en", [&](const std::int16_t* samples, std::size_t count) {
          if (*latest_ != request) return false;
          pcm.append(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(count * sizeof *samples));
          return true;
        });
    // Reported as played, because a synthesis broken off says nothing about the sound output;
    // false would bring up the notice that nothing can be heard.
    if (!whole) {
      ended(request, true);
      return;
    }
    output_->play(std::move(pcm), engine_->sampleRate(), [this, request](bool played) { ended(request, played); });
  }

  void stop() {
    // A stop can come before load() has made the output.
    if (output_) output_->stop();
  }

  void unload() {
    output_.reset();
    engine_.reset();
  }

 private:
  void ended(unsigned request, bool played) {
    QMetaObject::invokeMethod(
        speech_, [speech = speech_, request, played] { speech->ended(request, played); }, Qt::QueuedConnection);
  }

  Speech* speech_;
  QString dataPath_;
  Speech::OutputFactory makeOutput_;
  std::shared_ptr<std::atomic<unsigned>> latest_;
  std::unique_ptr<SpeechEngine> engine_;
  std::unique_ptr<Speech::Output> output_;
};

AudioSinkOutput::~AudioSinkOutput() { stop(); }

void AudioSinkOutput::play(QByteArray pcm, int sampleRate, std::function<void(bool)> finished) {
  // Drops a playback still running, and its callback without calling it.
  stop();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    finished(false);
    return;
  }
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  source_ = std::make_unique<Source>(this, std::move(pcm));
  sink_ = new QAudioSink(device, format);
  finished_ = std::move(finished);
  // Idle with the source at its end means that everything was played. Idle before that is only a
  // gap in the supply, and the playback goes on.
  QObject::connect(sink_, &QAudioSink::stateChanged, sink_, [this](QAudio::State state) {
    const bool failed = state == QAudio::StoppedState && sink_->error() != QAudio::NoError;
    if (!failed && !(state == QAudio::IdleState && source_->atEnd())) return;
    // Opened, it failed before a sample was taken: no sound output.
    const bool played = !failed || source_->pos() > 0;
    // Taken out first, since stop() clears the member, and called last, so that the callback finds
    // this output ready to play again.
    std::function<void(bool)> finished = std::move(finished_);
    stop();
    if (finished) finished(played);
  });
  sink_->start(source_.get());
}

void AudioSinkOutput::stop() {
  finished_ = nullptr;
  if (sink_) {
    // Cut off before the sink is stopped, or its change of state would run the handler again. The
    // source goes last, as the sink reads from it until then.
    QObject::disconnect(sink_, nullptr, nullptr, nullptr);
    sink_->stop();
    sink_->deleteLater();  // its own signal may be running
    sink_ = nullptr;
  }
  source_.reset();
}

AudioSinkOutput::Source::Source(AudioSinkOutput* output, QByteArray pcm) : output_(output), pcm_(std::move(pcm)) {
  open(QIODevice::ReadOnly);
}

qint64 AudioSinkOutput::Source::readData(char* data, qint64 maxSize) {
  // With 10000 bytes of sound, a position of 8000 and room for 4096, this gives 2000; at the end
  // it gives 0.
  const qint64 n = std::min(maxSize, static_cast<qint64>(pcm_.size()) - pos());
  if (n <= 0) return 0;
  std::memcpy(data, pcm_.constData() + pos(), static_cast<std::size_t>(n));
  if (!handed_ && output_->onFirstSamples) output_->onFirstSamples();
  handed_ = true;
  return n;
}

Speech::Speech(const QString& dataPath, OutputFactory makeOutput, QObject* parent)
    : QObject(parent),
      thread_(new QThread(this)),
      latest_(std::make_shared<std::atomic<unsigned>>(0)),
      defaultOutput_(!makeOutput) {
  thread_->setObjectName(QStringLiteral("speech"));
  // The test for a default output is made in the initialisers above, before the factory is moved
  // away here.
  worker_ = new SpeechWorker(this, dataPath, std::move(makeOutput), latest_);
  // Possible only because the worker has no parent, which is why it is deleted by hand below.
  worker_->moveToThread(thread_);
  // The signal is emitted on the speech thread, where the worker lives, so this runs there and is
  // done before wait() returns.
  connect(thread_, &QThread::finished, worker_, [worker = worker_] {
    worker->unload();
    delete worker;
  });
  thread_->start(QThread::LowPriority);
}

void Speech::start() {
  if (started_) return;
  started_ = true;
  if (defaultOutput_) {
    // A sound output that appears is told at once (and tried at the next press).
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioOutputsChanged, this, [this] {
      if (!QMediaDevices::defaultAudioOutput().isNull()) setSoundOutput(true);
    });
  }
  QMetaObject::invokeMethod(
      worker_, [worker = worker_] { worker->load(); }, Qt::QueuedConnection);
}

Speech::~Speech() {
  ++*latest_;  // a synthesis under way stops
  thread_->quit();
  // The worker's calls use this object, so it must not go before the thread has ended.
  thread_->wait();
}

void Speech::speak(std::string text, Voice voice) {
  if (status_ != Status::Ready) return;
  if (text.size() > kMaxSpoken) {
    // A text of 5000 bytes whose last space up to 4096 is at 4090 is cut to 4090 bytes. The search
    // includes position 4096, so a word ending right before it stays whole.
    const std::size_t space = text.rfind(' ', kMaxSpoken);
    text.resize(space == std::string::npos || space == 0 ? kMaxSpoken : space);
  }
  // Raised before the call is posted, so that a synthesis under way gives up and the worker gets
  // to this one.
  const unsigned request = ++*latest_;
  QMetaObject::invokeMethod(
      worker_, [worker = worker_, request, text = std::move(text), voice] { worker->say(request, text, voice); },
      Qt::QueuedConnection);
  // A request that replaces another sends no signal: speaking stays true from one to the next.
  if (!speaking_) {
    speaking_ = true;
    emit speakingChanged(true);
  }
}

void Speech::stop() {
  // The number makes requests already queued skip themselves; the posted stop silences what is
  // playing.
  ++*latest_;
  QMetaObject::invokeMethod(
      worker_, [worker = worker_] { worker->stop(); }, Qt::QueuedConnection);
  if (speaking_) {
    speaking_ = false;
    emit speakingChanged(false);
  }
}

void Speech::loaded(bool ready, const QString& problem) {
  status_ = ready ? Status::Ready : Status::Unavailable;
  problem_ = problem;
  emit statusChanged();
}

void Speech::ended(unsigned request, bool played) {
  // Set before unheard() is emitted, so that its listeners find the sound output's state up to
  // date.
  setSoundOutput(played);
  if (!played) emit unheard();
  // The end of an older request must not end the speaking state of a newer one: when 7 ends after
  // 8 was asked for, speaking goes on.
  if (request != *latest_ || !speaking_) return;
  speaking_ = false;
  emit speakingChanged(false);
}

void Speech::setSoundOutput(bool present) {
  if (present == soundOutput_) return;
  soundOutput_ = present;
  emit soundOutputChanged(present);
}

QString NoSoundOutputText() {
  return QStringLiteral(
      "No sound output: connect speakers or headphones, or start the sound server (PulseAudio or PipeWire). The next "
      "press tries again.");
}

void SpeakEntry(Speech& speech, std::string_view line, EntryPart part) {
  if (part == EntryPart::Headword)
    speech.speak(std::string(quillmere::HeadwordOf(line)), Speech::Voice::Bengali);
  else
    speech.speak(std::string(quillmere::DescriptionOf(line)), Speech::Voice::English);
}

void EntrySpeaker::show(std::string_view line) {
  entry_ = line;
  spokeHeadword_ = false;
}

// Plain presses alternate: headword, description, headword. Asking for the description gives it at
// any point, and the next plain press starts again with the headword.
void EntrySpeaker::press(bool description) {
  if (!speech_ || entry_.empty()) return;
  description = description || spokeHeadword_;
  SpeakEntry(*speech_, entry_, description ? EntryPart::Description : EntryPart::Headword);
  spokeHeadword_ = !description;
}

void TieSpeakButton(QAbstractButton* button, Speech* speech, const QString& tip) {
  const auto update = [button, speech, tip] {
    const bool ready = speech && speech->status() == Speech::Status::Ready;
    // Stays enabled without a sound output, because a press is what tries the output again.
    button->setEnabled(ready);
    if (ready && !speech->hasSoundOutput())
      button->setToolTip(NoSoundOutputText());
    else if (ready)
      button->setToolTip(tip);
    else if (!speech)
      button->setToolTip(QStringLiteral("No speech in this window."));
    else if (speech->status() == Speech::Status::Loading)
      button->setToolTip(QStringLiteral("Loading the voices..."));
    else
      button->setToolTip(speech->problem());
  };
  update();
  if (!speech) return;
  // The button is the context, so the connections end with it, and the lambda holds copies of what
  // it needs after this function returns.
  QObject::connect(speech, &Speech::statusChanged, button, update);
  QObject::connect(speech, &Speech::soundOutputChanged, button, update);
}

}  // namespace quillmere::windows::speech
