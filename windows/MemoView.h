// A memo (multi-line, editable, word-wrapped text box) that can show and edit
// a very large text: a text given as lines is laid out only where it is on
// screen, and edits are kept over those lines, so no edit costs more than the
// lines it touches.
//
// A small text lives in a QPlainTextEdit. A large one given by setLines() is
// shown and edited by a lazy view (MemoLazyView) whose scroll bar counts
// lines (value = top line); it stays there when edited. Both inset the text
// by QTextDocument's default document margin and copy plain text only.
//
// Font, palette (QPalette::Base is the background) and focus reach the inner
// widget that is showing. Accessibility: see MemoAccessible.h.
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
  // After the user edited, it is the text shown with every line break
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

  // Whether the text is shown by the lazy view, i.e. was given by setLines()
  // and is too large for the editor; edits keep it there.
  bool isLazy() const;
  // The context menu for a point in this widget's coordinates; the caller owns it.
  QMenu* createStandardContextMenu(const QPoint& pos);

 private:
  friend class MemoAccessible;

  void showInner(QWidget* inner);
  void setEditorText(const QString& text);
  // The text for assistive tools, clipped, and the anchor and caret in it.
  QString accessibleText() const;
  std::pair<int, int> accessibleSelection() const;
  void setAccessibleSelection(int anchor, int caret);

  QStackedLayout* stack_;
  QPlainTextEdit* editor_;
  MemoLazyView* lazy_;
  // The text given to setText(), exact while the editor is unmodified.
  QString givenText_;
};
