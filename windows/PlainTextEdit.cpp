/*
 * Narrows QPlainTextEdit's clipboard and drag-and-drop to plain text going out, and turns away
 * data that is null or offers no format coming in.
 */
#include "PlainTextEdit.h"

#include <QMimeData>
#include <QTextDocumentFragment>

PlainTextEdit::PlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

bool PlainTextEdit::hasData(const QMimeData* source) { return source && !source->formats().isEmpty(); }

QMimeData* PlainTextEdit::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  // The fragment's toPlainText() gives line breaks as newlines, where the cursor's selectedText()
  // would give U+2029.
  data->setText(textCursor().selection().toPlainText());
  return data;
}

bool PlainTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return hasData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextEdit::insertFromMimeData(const QMimeData* source) {
  if (hasData(source)) QPlainTextEdit::insertFromMimeData(source);
}
