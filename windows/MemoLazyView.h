// The lazy view of MemoView: shows and edits a MemoText, laying out only the
// lines on screen, so that neither showing nor editing a text of millions of
// lines costs more than a screenful.
//
// Lines wrap at word boundaries (or anywhere) to the viewport's width, with
// QTextDocument's default margin around the text. The vertical scroll bar
// counts lines: its value is the top line. Keys, mouse, context menu and
// input methods act as in a QPlainTextEdit; read-only, the keys scroll.
// Each line is laid out by a QTextLayout kept in a small cache; the scroll
// area, caret, selection and editing over the lines are ours, because Qt's
// text widgets need the whole text in a QTextDocument.
//
// MemoLazyView.cpp: layout, scrolling, painting and hit-testing.
// MemoLazyEdit.cpp: caret moves, edits, keys, focus and the context menu.
// MemoLazyInput.cpp: mouse, wheel, drag and drop, input methods and timers.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>

// moc cannot parse the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "MemoText.h"
#endif

class QMenu;

class MemoLazyView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using Pos = MemoText::Pos;
  // A row of the wrapped text: a row of a line's layout.
  struct Row {
    std::size_t line = 0;
    int row = 0;
    auto operator<=>(const Row&) const = default;
  };

  explicit MemoLazyView(QWidget* parent = nullptr);

  // Shows these lines (none: an empty text) from the start, with no edits.
  void setLines(std::shared_ptr<const MemoLines> lines);
  const MemoText& text() const { return text_; }

  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly);

  Pos caret() const { return caret_; }
  Pos anchor() const { return anchor_; }
  void select(Pos anchor, Pos caret);
  void selectAll();
  QString selectedText() const { return text_.text(anchor_, caret_); }
  // Puts the selection on the clipboard as plain text.
  void copy() const;

  // The context menu; the caller owns it.
  QMenu* createContextMenu();

 signals:
  // The caret moved, by the user or by an edit.
  void caretMoved();

 protected:
  // Qt's event handlers: those of the mouse, the wheel, drops (the viewport's
  // events) and input methods, and the timers, are in MemoLazyInput.cpp.
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void timerEvent(QTimerEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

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
    kDeleteRow,
    kBreak,
    kType
  };

  // --- Layout and scrolling (MemoLazyView.cpp) ---
  std::shared_ptr<QTextLayout> layout(std::size_t i) const;
  // Forgets the layouts of lines from `line` on (all of them when the line
  // count changed), then lays out anew for the size.
  void textChanged(std::size_t line, bool countChanged);
  static qreal height(const QTextLayout& l);
  static QTextLine rowOf(const QTextLayout& l, int col);
  qreal rowHeight(Row r) const;
  bool nextRow(Row& r) const;
  bool prevRow(Row& r) const;
  Row lastRow() const;
  qreal topMargin() const;
  qreal topLineY() const;
  qreal rowSpace() const;
  Row firstRowFitting(Row r, qreal space) const;
  bool fits(qreal space) const;
  void setTextWidth(qreal width);
  void relayout();
  int pageRows() const;
  void syncBar();
  void scrollTo(Row r);
  void scrollBy(int rows);
  void ensureVisible(Pos p);
  Pos hitTest(QPointF point) const;
  QRect caretRect() const;

  // --- Caret and edits (MemoLazyEdit.cpp) ---
  static std::optional<std::pair<Move, bool>> moveFor(const QKeyEvent* e);
  void scrollBy(Move move);
  Pos moved(Pos p, Move move);
  Pos rowsFrom(Pos p, int rows);
  void setCaret(Pos p, bool keepAnchor);
  void caretChanged();
  void restartBlink();
  // The edit a key makes, if any.
  static std::optional<Edit> editFor(const QKeyEvent* e);
  void apply(Edit edit, const QString& typed);
  // Replaces the text between two positions; the caret goes after the new text.
  void replace(Pos a, Pos b, QStringView text, bool typing = false);
  void insert(QStringView text, bool typing = false) { replace(anchor_, caret_, text, typing); }
  void undoOrRedo(bool redo);
  void cut();
  void paste();

  MemoText text_;
  mutable std::unordered_map<std::size_t, std::shared_ptr<QTextLayout>> cache_;
  qreal textWidth_ = 1;
  Row top_;
  Row maxTop_;
  Pos caret_;
  Pos anchor_;
  QString preedit_;   // text an input method is composing at the caret
  qreal goalX_ = -1;  // x kept by Up/Down across shorter rows
  bool readOnly_ = false;
  bool relayingOut_ = false;
  bool syncingBar_ = false;
  bool dragging_ = false;
  bool caretShown_ = true;
  int wheelDelta_ = 0;
  QPointF mouse_;
  QBasicTimer blink_;
  QBasicTimer autoScroll_;
};
