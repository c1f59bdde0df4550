// What edits a large TextView text: the keys, mouse, wheel, drops, input
// methods, context menu and timers of a LazyView, turned into caret
// moves and edits of its EditedText, as a QPlainTextEdit turns them into its
// own. Read-only, the keys scroll. It sees the view's events through event
// filters on the view and its viewport, and tells the view what changed.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>

#include "windows/textview/EditedText.h"

class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;

namespace quillmere::windows::textview {
class LazyView;

class LazyEditor : public QObject {
  Q_OBJECT

 public:
  using Pos = EditedText::Pos;

  // Edits `text`, shown by `view`; both outlive this.
  LazyEditor(EditedText& text, LazyView& view, QObject* parent = nullptr);

  // Shows these lines (none: an empty text) from the start, with no edits.
  void setLines(std::shared_ptr<const LineSource> lines);
  void setReadOnly(bool readOnly);

  void select(Pos anchor, Pos caret);
  void selectAll();
  // Puts the selection on the clipboard as plain text.
  void copy() const;
  // The context menu; the caller owns it.
  QMenu* createContextMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  enum class Move {
    kNextChar,
    kPrevChar,
    kNextWord,
    kPrevWord,
    kRowStart,
    kRowEnd,
    kNextRow,
    kPrevRow,
    kNextPage,
    kPrevPage,
    kStart,
    kEnd
  };
  enum class Edit {
    kUndo,
    kRedo,
    kCut,
    kPaste,
    kDeleteNext,
    kDeletePrev,
    kDeleteWordNext,
    kDeleteWordPrev,
    kDeleteToLineEnd,
    kBreak,
    kType
  };

  bool viewEvent(QEvent* e);
  bool viewportEvent(QEvent* e);
  bool keyPress(QKeyEvent* e);
  void inputMethod(QInputMethodEvent* e);
  void mousePress(QMouseEvent* e);
  void mouseMove(QMouseEvent* e);
  void mouseRelease(QMouseEvent* e);
  void mouseDoubleClick(QMouseEvent* e);

  static std::optional<std::pair<Move, bool>> moveFor(const QKeyEvent* e);
  // The edit a key makes, if any.
  static std::optional<Edit> editFor(const QKeyEvent* e);
  void scrollBy(Move move);
  Pos moved(Pos p, Move move);
  Pos rowsFrom(Pos p, int rows);
  Pos caret() const;
  Pos anchor() const;
  // Shows the selection, scrolled to the caret.
  void setSelection(Pos anchor, Pos caret);
  void setCaret(Pos p, bool keepAnchor);
  void restartBlink();
  void apply(Edit edit, const QString& typed);
  // Replaces the text between two positions; the caret goes after the new text.
  void replace(Pos a, Pos b, QStringView text, EditedText::Merge merge = EditedText::Merge::kNone);
  void insert(QStringView text, EditedText::Merge merge = EditedText::Merge::kNone) {
    replace(anchor(), caret(), text, merge);
  }
  // A page's rows from p: the fewest rows whose heights reach the
  // viewport's, or up to the first or last row.
  int pageRowsFrom(Pos p, bool down) const;
  // Whether a row or page move from p would go nowhere: past the first or
  // last row.
  bool stuck(Pos p, Move move) const;
  void undoOrRedo(bool redo);
  void cut();
  void paste();
  // Offers the selection as the X11 primary selection, as QPlainTextEdit
  // does after a keyboard or mouse selection.
  void offerSelection() const;

  EditedText& text_;
  LazyView& view_;
  qreal goalX_ = -1;  // x kept by Up/Down across shorter rows
  bool dragging_ = false;
  bool caretShown_ = true;
  int wheelDelta_ = 0;
  QPointF mouse_;
  QBasicTimer blink_;
  QBasicTimer autoScroll_;
  QElapsedTimer tripleClick_;  // since the last double click
  QPointF doubleClickAt_;
};

}  // namespace quillmere::windows::textview
