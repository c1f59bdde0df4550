#include "MemoAccessible.h"

#include <algorithm>
#include <tuple>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStackedLayout>

#include "MemoView.h"

class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  MemoAccessible(QWidget* widget, MemoView* memo) : QAccessibleWidget(widget, QAccessible::EditableText), memo_(memo) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return memo_->accessibleText();
    if (widget() != memo_) return QAccessible::queryAccessibleInterface(memo_)->text(t);
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = memo_->isReadOnly();
    s.editable = !s.readOnly;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    s.focused = widget()->hasFocus();
    return s;
  }

  int childCount() const override { return widget() == memo_ ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return widget() == memo_ && index == 0 ? QAccessible::queryAccessibleInterface(memo_->stack_->currentWidget())
                                           : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return widget() == memo_ && child && child->object() == memo_->stack_->currentWidget() ? 0 : -1;
  }

  // QAccessibleTextInterface, over the text of text(QAccessible::Value).
  void selection(int index, int* start, int* end) const override {
    const auto [anchor, caret] = memo_->accessibleSelection();
    *start = *end = 0;
    if (index == 0 && anchor != caret) std::tie(*start, *end) = std::minmax(anchor, caret);
  }
  int selectionCount() const override {
    const auto [anchor, caret] = memo_->accessibleSelection();
    return anchor != caret ? 1 : 0;
  }
  void addSelection(int start, int end) override { memo_->setAccessibleSelection(start, end); }
  void removeSelection(int) override {
    const int caret = cursorPosition();
    memo_->setAccessibleSelection(caret, caret);
  }
  void setSelection(int, int start, int end) override { memo_->setAccessibleSelection(start, end); }
  int cursorPosition() const override { return memo_->accessibleSelection().second; }
  void setCursorPosition(int position) override { memo_->setAccessibleSelection(position, position); }
  QString text(int start, int end) const override { return memo_->accessibleText().mid(start, end - start); }
  int characterCount() const override { return int(memo_->accessibleText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

 private:
  MemoView* memo_;
};

namespace {

QAccessibleInterface* memoAccessibleFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("MemoView")) {
    auto* memo = static_cast<MemoView*>(object);
    return new MemoAccessible(memo, memo);
  }
  if (key == QLatin1String("MemoLazyView") || key == QLatin1String("QPlainTextEdit")) {
    if (auto* memo = qobject_cast<MemoView*>(object->parent()))
      return new MemoAccessible(static_cast<QWidget*>(object), memo);
  }
  return nullptr;
}

}  // namespace

void InstallMemoAccessibility() {
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(memoAccessibleFactory), true);
}
