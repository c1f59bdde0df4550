// A memo (multi-line, editable, word-wrapped text box) that can show a very
// large text: a text given as lines is laid out only where it is on screen,
// and becomes a plain editable text only when the user starts to edit it.
//
// A small text lives in a QPlainTextEdit. A large one given by setLines() is
// shown by a lazy view whose scroll bar counts lines (value = top line); the
// first edit there (typing, Backspace/Delete, Enter, paste, cut) moves the
// whole text into the QPlainTextEdit and then applies the edit.
//
// Font, palette (QPalette::Base is the background) and focus reach the inner
// widget that is showing. Accessibility: MemoView and its inner widgets answer
// as EditableText with MemoView's accessible name and its text (clipped to the
// first 64 Ki characters, lines joined by "\n"); the interface factory is
// installed when the first MemoView is built.
#pragma once

#include <cstddef>
#include <memory>

#include <QString>
#include <QWidget>

class QMenu;
class QPlainTextEdit;
class QStackedLayout;
class MemoLazyView;
class MemoAccessible;

// The lines of a large read-only text, produced on demand.
class MemoLines {
 public:
  virtual ~MemoLines() = default;
  virtual std::size_t count() const = 0;
  // Line i (< count()), without line break.
  virtual QString line(std::size_t i) const = 0;
};

class MemoView : public QWidget {
  Q_OBJECT

 public:
  explicit MemoView(QWidget* parent = nullptr);
  ~MemoView() override;

  // The whole text. After setLines() it is every line followed by CR LF.
  // After the user edited, it is the editor's text with every line break
  // (including one typed as Shift+Enter) written as CR LF.
  QString text() const;
  // Replaces the text; the view rests at its start.
  void setText(const QString& text);
  // Replaces the text with these lines, each followed by a line break.
  // Few or short lines go straight into the editor; others are shown lazily.
  void setLines(std::shared_ptr<const MemoLines> lines);
  void clear();

  bool isReadOnly() const;
  void setReadOnly(bool readOnly);

  // Whether the text is shown lazily, i.e. not yet held by the editor.
  bool isLazy() const;
  // The context menu for a point in this widget's coordinates; the caller owns it.
  QMenu* createStandardContextMenu(const QPoint& pos);

 private:
  friend class MemoLazyView;
  friend class MemoAccessible;

  void showInner(QWidget* inner);
  void setEditorText(const QString& text);
  // Moves a lazy text into the editor, keeping caret, selection and scroll.
  void startEditing();
  // The text for assistive tools, clipped, and the caret/selection in it.
  QString accessibleText() const;
  int accessibleCaret() const;
  std::pair<int, int> accessibleSelection() const;
  void setAccessibleSelection(int anchor, int caret);

  QStackedLayout* stack_;
  QPlainTextEdit* editor_;
  MemoLazyView* lazy_;
  // The text given to setText(), exact while the editor is unmodified.
  QString givenText_;
  bool givenExact_ = true;
};
