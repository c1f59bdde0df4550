/*
 * Keeps a caption label beside the edit in the same parent and moves it whenever the edit's own
 * events report a change. The base class handles each event first.
 */
#include "windows/platform/LabeledEdit.h"

#include <QEvent>

namespace quillmere::windows::platform {
LabeledEdit::LabeledEdit(QWidget* parent) : SelectOnFocusEdit(parent), label_(new QLabel(parent)) {
  label_->setBuddy(this);
  PlaceLabel();
}

// The label is the edit's sibling, so Qt does not delete it with the edit. If the parent deleted
// it first, the QPointer is null and this does nothing.
LabeledEdit::~LabeledEdit() { delete label_; }

void LabeledEdit::setLabelText(const QString& text) {
  label_->setText(text);
  PlaceLabel();
}

void LabeledEdit::setLabelSpacing(int spacing) {
  spacing_ = spacing;
  PlaceLabel();
}

bool LabeledEdit::event(QEvent* event) {
  const bool result = SelectOnFocusEdit::event(event);
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      PlaceLabel();
      break;
    case QEvent::ParentChange:
      if (label_) label_->setParent(parentWidget());
      PlaceLabel();
      break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      // isHidden() tells the edit's own state, even while the parent is not on screen.
      if (label_) label_->setVisible(!isHidden());
      break;
    default:
      break;
  }
  return result;
}

void LabeledEdit::PlaceLabel() {
  if (!label_) return;
  const int height = label_->sizeHint().height();
  // With the edit at y = 50, a label 13 high and spacing 3, the label starts at 34 and ends 3
  // pixels above the edit.
  label_->setGeometry(x(), y() - height - spacing_, width(), height);
}

}  // namespace quillmere::windows::platform
