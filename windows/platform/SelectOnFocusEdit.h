// The one-line edit box of the windows.
#pragma once

#include <QLineEdit>

namespace quillmere::windows::platform {
class EventHooks;

// A QLineEdit that selects its whole text when it gains the focus (by the
// keyboard, from code, or at the release of the click that gave it the focus)
// and when Enter is released in it. Its key presses, releases, clicks and
// focus are signalled by hooks(); text an input method commits, which comes
// with no key release, by inputCommitted(). A paste key with nothing on the
// clipboard leaves the text and its selection as they are.
class SelectOnFocusEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit SelectOnFocusEdit(QWidget* parent = nullptr);
  EventHooks* hooks() const { return hooks_; }

 signals:
  void inputCommitted();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  EventHooks* hooks_;
  bool selectOnRelease_ = false;
};

}  // namespace quillmere::windows::platform
