/*
 * Answers assistive tools for a memo and its inner widgets through Qt's accessibility factories.
 * Once installed, the factory is given an object and makes an interface if that object is an
 * AccessibleMemo or its direct parent is one. Both kinds get the same class, told apart by
 * comparing widget() with memoWidget_. Text, caret and selection requests go to the shared
 * AccessibleMemo each time and nothing is cached here, so the interfaces agree with one another.
 */
#include "MemoAccessible.h"

#include <algorithm>
#include <tuple>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  MemoAccessible(QWidget* widget, QWidget* memoWidget, AccessibleMemo* memo)
      : QAccessibleWidget(widget, QAccessible::EditableText), memoWidget_(memoWidget), memo_(memo) {}

  // Without this cast Qt would find no text interface here; other interface types are left to the
  // base class.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return memo_->accessibleText();
    // An inner widget takes its name and other texts from the memo's own interface. That one has
    // widget() == memoWidget_, so the call does not come back here.
    if (widget() != memoWidget_) return QAccessible::queryAccessibleInterface(memoWidget_)->text(t);
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = memo_->accessibleReadOnly();
    s.editable = !s.readOnly;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    s.focused = widget()->hasFocus();
    return s;
  }

  int childCount() const override { return widget() == memoWidget_ ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return widget() == memoWidget_ && index == 0 ? QAccessible::queryAccessibleInterface(memo_->accessibleInner())
                                                 : nullptr;
  }
  // Mirrors child(): only the inner widget now showing has index 0, any other gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    return widget() == memoWidget_ && child && child->object() == memo_->accessibleInner() ? 0 : -1;
  }

  // QAccessibleTextInterface, over the text of text(QAccessible::Value).
  void selection(int index, int* start, int* end) const override {
    // Start and end are put in order whichever way the selection was made: anchor 7 and caret 3
    // give 3 and 7.
    const auto [anchor, caret] = memo_->accessibleSelection();
    *start = *end = 0;
    if (index == 0 && anchor != caret) std::tie(*start, *end) = std::minmax(anchor, caret);
  }
  int selectionCount() const override {
    const auto [anchor, caret] = memo_->accessibleSelection();
    return anchor != caret ? 1 : 0;
  }
  void addSelection(int start, int end) override { memo_->setAccessibleSelection(start, end); }
  // Collapses the selection onto the caret, which stays where it is.
  void removeSelection(int) override {
    const int caret = cursorPosition();
    memo_->setAccessibleSelection(caret, caret);
  }
  void setSelection(int, int start, int end) override { memo_->setAccessibleSelection(start, end); }
  int cursorPosition() const override { return memo_->accessibleSelection().second; }
  void setCursorPosition(int position) override { memo_->setAccessibleSelection(position, position); }
  QString text(int start, int end) const override { return memo_->accessibleText().mid(start, end - start); }
  int characterCount() const override { return int(memo_->accessibleText().size()); }
  QRect characterRect(int offset) const override { return memo_->accessibleCharacterRect(offset); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

 private:
  // The same object as memo_, seen as a widget; neither pointer is owned.
  QWidget* memoWidget_;
  AccessibleMemo* memo_;
};

QAccessibleInterface* memoAccessibleFactory(const QString&, QObject* object) {
  if (!object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (auto* memo = dynamic_cast<AccessibleMemo*>(widget)) return new MemoAccessible(widget, widget, memo);
  QWidget* parent = widget->parentWidget();
  if (auto* memo = dynamic_cast<AccessibleMemo*>(parent)) return new MemoAccessible(widget, parent, memo);
  // Null lets Qt go on to its other factories.
  return nullptr;
}

}  // namespace

void InstallMemoAccessibility() {
  // The static's initializer runs once; the comma supplies a value, as installFactory returns
  // void.
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(memoAccessibleFactory), true);
}
