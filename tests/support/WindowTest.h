// Helpers for driving the windows in tests: a working folder with a data file,
// another program's lock on it, and answering modal dialogs the way a user
// does.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "windows/Dictionary.h"

namespace quillmere::testing {

// A small dictionary, in dictionary order.
inline constexpr char kFourWords[] =
    "কলম [ kolom ]  pen\r\n"
    "কলা [ kola ]  banana\r\n"
    "খাতা [ khata ]  notebook\r\n"
    "জল [ jol ]  water\r\n";

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// `lines` and then lines of filler words, until the data is above the size
// that is read in the background.
inline std::string AboveBackgroundRead(std::string lines) {
  const std::string filler(100, 'f');
  for (int i = 0; lines.size() < quillmere::windows::Dictionary::kBackgroundReadSize + 4096; ++i)
    lines.append(QStringLiteral("w%1 [ w ]  ").arg(i).toStdString()).append(filler).append("\r\n");
  return lines;
}

// A fresh working folder for the duration of a test, optionally holding a
// 0-Data.txt with the given bytes.
class WorkingFolder {
 public:
  WorkingFolder() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  explicit WorkingFolder(std::string_view data) : WorkingFolder() { Write("0-Data.txt", data); }
  ~WorkingFolder() { QDir::setCurrent(old_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Write(const QString& name, std::string_view bytes) const {
    QFile f(Path(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  void Write(const char* name, std::string_view bytes) const { Write(QString::fromUtf8(name), bytes); }
  QByteArray Read(const char* name = "0-Data.txt") const {
    QFile f(Path(QString::fromUtf8(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QString old_;
  QTemporaryDir dir_;
};

// Holds another program's lock on the data file of the working folder, so
// that a read waits, until Release.
class Locked {
 public:
  Locked() : fd_(::open("0-Data.txt", O_RDWR | O_CLOEXEC)) { QVERIFY(fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0); }
  ~Locked() { Release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// What a modal dialog showed, once it was answered.
struct Answered {
  bool seen = false;
  QString className, objectName, title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
};

// Waits for the next modal dialog, records what it shows and lets `answer`
// act on it (press a button, pick a value). The returned record fills in
// when the dialog has come up; the wait ends when the record is dropped.
inline std::shared_ptr<Answered> WhenModal(std::function<void(QWidget*)> answer) {
  auto record = std::make_shared<Answered>();
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout,
                   [timer, weak = std::weak_ptr<Answered>(record), answer = std::move(answer)] {
                     const std::shared_ptr<Answered> record = weak.lock();
                     QWidget* modal = QApplication::activeModalWidget();
                     if (record && (!modal || !modal->isVisible())) return;
                     timer->stop();
                     timer->deleteLater();
                     if (!record) return;
                     record->seen = true;
                     record->className = QString::fromUtf8(modal->metaObject()->className());
                     record->objectName = modal->objectName();
                     record->title = modal->windowTitle();
                     if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                       record->text = box->text();
                       record->icon = box->icon();
                       record->buttons = static_cast<int>(box->buttons().size());
                     }
                     answer(modal);
                   });
  timer->start();
  return record;
}

// Clicks the message box's button of that kind with the mouse.
inline void PressButton(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  QVERIFY(box);
  QTest::mouseClick(box->button(which), Qt::LeftButton);
}

inline std::function<void(QWidget*)> PressOk() {
  return [](QWidget* m) { PressButton(m, QMessageBox::Ok); };
}

}  // namespace quillmere::testing
