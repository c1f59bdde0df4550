// What assistive tools see of a text view: the widget and each of its inner
// widgets answer as one EditableText (QAccessibleWidget with a
// QAccessibleTextInterface) named as the view, whose value is the view's
// AccessibleText::accessibleText(); caret and selection are read and set in
// that text. The view's child is the inner widget that is showing; that one
// is a leaf.
#pragma once

#include <utility>

#include <QRect>
#include <QString>

class QWidget;

namespace quillmere::windows::textview {
// What a text view tells assistive tools. The widget inherits this; its
// inner widgets are its direct widget children.
class AccessibleText {
 public:
  // The text, lines joined by "\n", clipped to a length the view chooses.
  virtual QString accessibleText() const = 0;
  // The anchor and caret as offsets in accessibleText().
  virtual std::pair<int, int> accessibleSelection() const = 0;
  virtual void setAccessibleSelection(int anchor, int caret) = 0;
  // The screen rectangle of the character at an offset; empty when not shown.
  virtual QRect accessibleCharacterRect(int offset) const = 0;
  virtual bool accessibleReadOnly() const = 0;
  // The inner widget showing the text.
  virtual QWidget* accessibleInner() const = 0;

 protected:
  ~AccessibleText() = default;
};

// Installs the interface factory for AccessibleText widgets and their inner
// widgets; later calls do nothing.
void InstallTextViewAccessibility();

}  // namespace quillmere::windows::textview
