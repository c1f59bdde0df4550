/*
 * The handlers let QLineEdit deal with the event first and then select or signal; only an empty
 * paste is stopped beforehand.
 */
#include "windows/platform/SelectOnFocusEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "windows/platform/EventHooks.h"

namespace quillmere::windows::platform {
SelectOnFocusEdit::SelectOnFocusEdit(QWidget* parent) : QLineEdit(parent), hooks_(new EventHooks(this)) {}

void SelectOnFocusEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  selectAll();
  // The rest of the click places the cursor and so drops this selection; the release has to make
  // it again.
  selectOnRelease_ = event->reason() == Qt::MouseFocusReason;
}

void SelectOnFocusEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste) && QGuiApplication::clipboard()->text().isEmpty()) return;
  QLineEdit::keyPressEvent(event);
}

void SelectOnFocusEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (selectOnRelease_) selectAll();
  // Later clicks in the focused box can then place the cursor or drag out a selection.
  selectOnRelease_ = false;
}

void SelectOnFocusEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // A held key may send repeated releases; the real one selects.
  if (!event->isAutoRepeat() && IsEnterKey(event->key())) selectAll();
}

void SelectOnFocusEdit::inputMethodEvent(QInputMethodEvent* event) {
  QLineEdit::inputMethodEvent(event);
  if (!event->commitString().isEmpty()) emit inputCommitted();
}

}  // namespace quillmere::windows::platform
