// Helpers for driving the windows in tests: a working folder with a data file,
// and answering modal dialogs the way a user does.
#pragma once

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

namespace quillmere::testing {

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
