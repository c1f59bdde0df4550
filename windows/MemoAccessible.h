// What assistive tools see of a memo widget: the widget and each of its inner
// widgets answer as one EditableText (QAccessibleWidget with a
// QAccessibleTextInterface) named as the memo, whose value is the memo's
// AccessibleMemo::accessibleText(); caret and selection are read and set in
// that text. The memo's child is the inner widget that is showing; that one
// is a leaf.
#pragma once

#include <utility>

#include <QRect>
#include <QString>

class QWidget;

// What a memo widget tells assistive tools. The widget inherits this; its
// inner widgets are its direct widget children.
class AccessibleMemo {
 public:
  // The text, lines joined by "\n", clipped to a length the memo chooses.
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
  ~AccessibleMemo() = default;
};

// Installs the interface factory for AccessibleMemo widgets and their inner
// widgets; later calls do nothing.
void InstallMemoAccessibility();
