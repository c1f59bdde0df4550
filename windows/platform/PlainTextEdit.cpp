/*
 * A text editor that copies plain text only, turns away clipboard or dropped data without any
 * format, and keeps a minimum width that leaves room for text beside the scroll bar.
 */
#include "windows/platform/PlainTextEdit.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace quillmere::windows::platform {
PlainTextEdit::PlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) { keepRoomForText(); }

void PlainTextEdit::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  // Font and style decide the character, frame and scroll bar widths, so the minimum is worked out
  // again.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) keepRoomForText();
}

void PlainTextEdit::keepRoomForText() {
  // Frame and margin count on both sides: a frame of 1 and a margin of 4 give 10. With a scroll
  // bar of 14 and characters of 7, the minimum width is 14 + 10 + 14 = 38.
  const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
  setMinimumWidth(verticalScrollBar()->sizeHint().width() + margins + 2 * fontMetrics().averageCharWidth());
}

bool PlainTextEdit::hasData(const QMimeData* source) { return source && !source->formats().isEmpty(); }

QMimeData* PlainTextEdit::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  // Only text is set, so pasting elsewhere brings no fonts or colours along.
  data->setText(textCursor().selection().toPlainText());
  return data;
}

bool PlainTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return hasData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextEdit::insertFromMimeData(const QMimeData* source) {
  if (hasData(source)) QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace quillmere::windows::platform
