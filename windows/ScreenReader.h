// The word under the pointer, read on screen: the picture of the area around
// the pointer is read on a thread of its own and the dictionary votes on the
// readings. The reader (a process of its own, with Tesseract and its model)
// is started on the first read and ended after a minute without one, with the
// memory it took.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>

#include "windows/platform/ScreenCapture.h"

namespace quillmere::ocr {
class PointerReader;
}

namespace quillmere::windows {
class Dictionary;

class ScreenReader : public QObject {
  Q_OBJECT

 public:
  // How long the reader runs on after a read, and how long a read may take.
  static constexpr std::chrono::milliseconds kIdle{60'000};
  static constexpr std::chrono::milliseconds kDeadline{20'000};

  struct Result {
    std::optional<std::string> word;  // the headword, or the word as read; none: nothing read
    std::string line;                 // the line the word stands on, as read
    QString failure;                  // why nothing could be read (the model is missing)
  };

  explicit ScreenReader(const Dictionary& dictionary, QObject* parent = nullptr);
  ~ScreenReader() override;

  // Reads the word of `shot` nearest its pointer and hands the result to
  // `done` on this object's thread. A read asked for while one runs waits
  // for it.
  void read(platform::ScreenShot shot, std::function<void(Result)> done);

  // Whether the reader's process runs.
  bool modelLoaded() const;

 private:
  void release();

  const Dictionary& dictionary_;
  std::shared_ptr<quillmere::ocr::PointerReader> reader_;
  std::future<void> running_;
  QTimer idle_;
};

}  // namespace quillmere::windows
