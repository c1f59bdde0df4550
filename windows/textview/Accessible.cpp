/*
 * Gives Qt's accessibility layer one adapter class for both a text view and the widgets directly
 * inside it. The factory finds the AccessibleText behind a widget, and the adapter forwards reads
 * and changes of text, caret and selection to it, keeping no copy. Comparing widget() with
 * viewWidget_ tells the two roles apart.
 */
#include "windows/textview/Accessible.h"

#include <algorithm>
#include <tuple>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace quillmere::windows::textview {
namespace {

class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  TextViewAccessible(QWidget* widget, QWidget* viewWidget, AccessibleText* view)
      : QAccessibleWidget(widget, QAccessible::EditableText), viewWidget_(viewWidget), view_(view) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast moves the pointer to the second base, which a caller holding a void* could not do.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    // Value comes before the roles are told apart, so both give the same text; an inner widget
    // asks the view's interface for the rest, such as the name.
    if (t == QAccessible::Value) return view_->accessibleText();
    if (widget() != viewWidget_) return QAccessible::queryAccessibleInterface(viewWidget_)->text(t);
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = view_->accessibleReadOnly();
    s.editable = !s.readOnly;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    s.focused = widget()->hasFocus();
    return s;
  }

  int childCount() const override { return widget() == viewWidget_ ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    // This query comes back through the factory, whose adapter for the inner widget has widget()
    // unlike viewWidget_ and so reports no children: the tree ends there.
    return widget() == viewWidget_ && index == 0 ? QAccessible::queryAccessibleInterface(view_->accessibleInner())
                                                 : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return widget() == viewWidget_ && child && child->object() == view_->accessibleInner() ? 0 : -1;
  }

  // QAccessibleTextInterface, over the text of text(QAccessible::Value).
  void selection(int index, int* start, int* end) const override {
    const auto [anchor, caret] = view_->accessibleSelection();
    *start = *end = 0;
    // The anchor may lie after the caret: anchor 9 and caret 4 give 4 and 9. Without a selection,
    // or for another index, both stay 0.
    if (index == 0 && anchor != caret) std::tie(*start, *end) = std::minmax(anchor, caret);
  }
  int selectionCount() const override {
    const auto [anchor, caret] = view_->accessibleSelection();
    return anchor != caret ? 1 : 0;
  }
  void addSelection(int start, int end) override { view_->setAccessibleSelection(start, end); }
  void removeSelection(int) override {
    const int caret = cursorPosition();
    view_->setAccessibleSelection(caret, caret);
  }
  void setSelection(int, int start, int end) override { view_->setAccessibleSelection(start, end); }
  int cursorPosition() const override { return view_->accessibleSelection().second; }
  void setCursorPosition(int position) override { view_->setAccessibleSelection(position, position); }
  // The end is exclusive: 3 and 7 give the four characters at 3 to 6.
  QString text(int start, int end) const override { return view_->accessibleText().mid(start, end - start); }
  int characterCount() const override { return int(view_->accessibleText().size()); }
  QRect characterRect(int offset) const override { return view_->accessibleCharacterRect(offset); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

 private:
  QWidget* viewWidget_;
  AccessibleText* view_;
};

QAccessibleInterface* textViewAccessibleFactory(const QString&, QObject* object) {
  if (!object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  // The widget itself is tried before its parent, so a view placed inside another view answers for
  // itself.
  if (auto* view = dynamic_cast<AccessibleText*>(widget)) return new TextViewAccessible(widget, widget, view);
  QWidget* parent = widget->parentWidget();
  if (auto* view = dynamic_cast<AccessibleText*>(parent)) return new TextViewAccessible(widget, parent, view);
  return nullptr;
}

}  // namespace

void InstallTextViewAccessibility() {
  // The static's initialiser runs once, which keeps the factory from being installed twice.
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(textViewAccessibleFactory), true);
}

}  // namespace quillmere::windows::textview
