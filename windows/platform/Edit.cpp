/*
 * A line edit that selects its whole text when it gains the focus or Enter is released, drops a
 * paste that has no text, and signals text committed by an input method. QLineEdit handles each
 * event first, so the selection made here is the one that stays.
 */
#include "platform/Edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/EventHooks.h"
#include "platform/Keys.h"

Edit::Edit(QWidget* parent) : QLineEdit(parent), hooks_(new EventHooks(this)) {}

void Edit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  selectAll();
  // The press that gave the focus goes on to place the cursor and clear the selection, so the
  // release has to select again.
  selectOnRelease_ = event->reason() == Qt::MouseFocusReason;
}

void Edit::keyPressEvent(QKeyEvent* event) {
  // An empty paste would delete the selected text.
  if (event->matches(QKeySequence::Paste) && QGuiApplication::clipboard()->text().isEmpty()) return;
  QLineEdit::keyPressEvent(event);
}

void Edit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (selectOnRelease_) selectAll();
  selectOnRelease_ = false;
}

void Edit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  if (!event->isAutoRepeat() && VirtualKeyOf(*event) == VirtualKey::kReturn) selectAll();
}

void Edit::inputMethodEvent(QInputMethodEvent* event) {
  QLineEdit::inputMethodEvent(event);
  if (!event->commitString().isEmpty()) emit inputCommitted();
}
