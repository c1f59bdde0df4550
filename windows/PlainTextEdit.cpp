#include "PlainTextEdit.h"

#include <QMimeData>

PlainTextEdit::PlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

bool PlainTextEdit::hasData(const QMimeData* source) { return source && !source->formats().isEmpty(); }

bool PlainTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return hasData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextEdit::insertFromMimeData(const QMimeData* source) {
  if (hasData(source)) QPlainTextEdit::insertFromMimeData(source);
}
