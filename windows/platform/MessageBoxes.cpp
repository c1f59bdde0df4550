/*
 * Builds the program's modal boxes with QMessageBox, each with its own object name and placed over
 * the active window. A box blocks its caller until it is answered, while its event loop goes on
 * handling other events.
 */
#include "windows/platform/MessageBoxes.h"

#include <cstdlib>

#include <QApplication>
#include <QMessageBox>

#include "windows/platform/Utf8Text.h"

namespace quillmere::windows::platform {
QString ApplicationTitle() { return QStringLiteral("Quillmere"); }

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

void ShowNotes(const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  QStringList paragraphs;
  // The length is passed along, so a zero byte within a note does not cut it short.
  for (const std::string& note : notes) paragraphs << QString::fromUtf8(note.data(), qsizetype(note.size()));
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(), paragraphs.join(QStringLiteral("\n\n")), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("NotesBox"));
  box.exec();
}

bool AskQuestion(const QString& text) {
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(), text, QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("QuestionBox"));
  box.setDefaultButton(QMessageBox::No);
  // Closing the box counts as Escape, so only a deliberate Yes returns true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString FailureText(const QString& message) {
  QString text = message;
  // "Disk full" becomes "Disk full.", while a message that already ends in a full stop gets no
  // second one.
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text + QStringLiteral("\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
}

void ReportFailure(const std::exception& failure) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), FailureText(FromBytes(failure.what())),
                  QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("FailureBox"));
  box.setEscapeButton(QMessageBox::Cancel);
  // _Exit runs no destructors and no exit handlers, so no cleanup code works on data the failure
  // may have left half changed. The process ends with a failure status.
  if (box.exec() != QMessageBox::Ok) std::_Exit(EXIT_FAILURE);
}

}  // namespace quillmere::windows::platform
