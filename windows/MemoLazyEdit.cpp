// MemoLazyView: the caret, its moves, edits, and the keys and menu that make them.
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>

#include "MemoLazyView.h"

namespace {

// Typed text that goes into the text: printable, not a shortcut.
bool isTyped(const QKeyEvent* e) {
  // A tab is not taken as typed text. The first character decides for the whole string, so control
  // characters such as the one Backspace yields are turned away.
  const QString text = e->text();
  if (text.isEmpty() || text.at(0) == u'\t') return false;
  // Ctrl alone makes a shortcut; Ctrl+Alt is AltGr on some systems.
  const auto mods = e->modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) return false;
  const QChar c = text.at(0);
  // isPrint() is false for format characters, such as the zero-width joiner, and for private-use
  // ones, so both are let in by category.
  return c.isPrint() || c.category() == QChar::Other_Format || c.category() == QChar::Other_PrivateUse;
}

}  // namespace

// Finds the caret move bound to a key on this platform; the bool says whether it extends the
// selection. Empty when the key is no move.
std::optional<std::pair<MemoLazyView::Move, bool>> MemoLazyView::moveFor(const QKeyEvent* e) {
  struct Binding {
    QKeySequence::StandardKey key;
    Move move;
    bool select;
  };
  static constexpr Binding kBindings[] = {
      {QKeySequence::MoveToNextChar, Move::kNextChar, false},
      {QKeySequence::MoveToPreviousChar, Move::kPrevChar, false},
      {QKeySequence::SelectNextChar, Move::kNextChar, true},
      {QKeySequence::SelectPreviousChar, Move::kPrevChar, true},
      {QKeySequence::MoveToNextWord, Move::kNextWord, false},
      {QKeySequence::MoveToPreviousWord, Move::kPrevWord, false},
      {QKeySequence::SelectNextWord, Move::kNextWord, true},
      {QKeySequence::SelectPreviousWord, Move::kPrevWord, true},
      {QKeySequence::MoveToStartOfLine, Move::kRowStart, false},
      {QKeySequence::MoveToEndOfLine, Move::kRowEnd, false},
      {QKeySequence::SelectStartOfLine, Move::kRowStart, true},
      {QKeySequence::SelectEndOfLine, Move::kRowEnd, true},
      {QKeySequence::MoveToNextLine, Move::kNextRow, false},
      {QKeySequence::MoveToPreviousLine, Move::kPrevRow, false},
      {QKeySequence::SelectNextLine, Move::kNextRow, true},
      {QKeySequence::SelectPreviousLine, Move::kPrevRow, true},
      {QKeySequence::MoveToNextPage, Move::kNextPage, false},
      {QKeySequence::MoveToPreviousPage, Move::kPrevPage, false},
      {QKeySequence::SelectNextPage, Move::kNextPage, true},
      {QKeySequence::SelectPreviousPage, Move::kPrevPage, true},
      {QKeySequence::MoveToStartOfDocument, Move::kStart, false},
      {QKeySequence::MoveToEndOfDocument, Move::kEnd, false},
      {QKeySequence::SelectStartOfDocument, Move::kStart, true},
      {QKeySequence::SelectEndOfDocument, Move::kEnd, true},
  };
  for (const auto& b : kBindings) {
    if (e->matches(b.key)) return std::pair(b.move, b.select);
  }
  return std::nullopt;
}

// Finds the edit a key asks for. The platform's bindings are tried first, then plain key codes,
// and typed text last. It does not look at readOnly_, so callers must check that before using the
// result.
std::optional<MemoLazyView::Edit> MemoLazyView::editFor(const QKeyEvent* e) {
  struct Binding {
    QKeySequence::StandardKey key;
    Edit edit;
  };
  static constexpr Binding kBindings[] = {
      {QKeySequence::Undo, Edit::kUndo},
      {QKeySequence::Redo, Edit::kRedo},
      {QKeySequence::Cut, Edit::kCut},
      {QKeySequence::Paste, Edit::kPaste},
      {QKeySequence::DeleteEndOfWord, Edit::kDeleteWordNext},
      {QKeySequence::DeleteStartOfWord, Edit::kDeleteWordPrev},
      {QKeySequence::DeleteEndOfLine, Edit::kDeleteToLineEnd},
      {QKeySequence::DeleteCompleteLine, Edit::kDeleteRow},
      {QKeySequence::InsertParagraphSeparator, Edit::kBreak},
      {QKeySequence::InsertLineSeparator, Edit::kBreak},
      {QKeySequence::Delete, Edit::kDeleteNext},
  };
  for (const auto& b : kBindings) {
    if (e->matches(b.key)) return b.edit;
  }
  // Reached by keys no standard binding matched, so Backspace, Delete and Enter still edit when
  // held with modifiers that have no binding of their own.
  switch (e->key()) {
    case Qt::Key_Backspace:
      return Edit::kDeletePrev;
    case Qt::Key_Delete:
      return Edit::kDeleteNext;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Edit::kBreak;
    default:
      break;
  }
  return isTyped(e) ? std::optional(Edit::kType) : std::nullopt;
}

// Carries out an edit from editFor(); `typed` is used by kType alone. A selection takes precedence
// over the range the character, word and line-end deletions would compute.
void MemoLazyView::apply(Edit edit, const QString& typed) {
  const bool hasSelection = anchor_ != caret_;
  // Deletes from the caret to p, or the selection if there is one.
  const auto removeTo = [this, hasSelection](Pos p) { replace(anchor_, hasSelection ? caret_ : p, {}); };
  switch (edit) {
    case Edit::kUndo:
    case Edit::kRedo:
      return undoOrRedo(edit == Edit::kRedo);
    case Edit::kCut:
      return cut();
    case Edit::kPaste:
      return paste();
    // At the end of a line the next position is column 0 of the line below, so this removes the
    // break and joins the two lines.
    case Edit::kDeleteNext:
      return removeTo(moved(caret_, Move::kNextChar));
    case Edit::kDeletePrev: {
      // One code point back, as QTextCursor::deletePreviousChar.
      Pos p = caret_;
      // With the caret at column 3 after "a" and an emoji of two UTF-16 units, col drops to 2,
      // finds the low surrogate there with its high one at 1, and ends at 1, so the pair goes as a
      // whole. At column 0 the range is the break before the line; at the start of the text it is
      // empty.
      if (p.col > 0) {
        const QString line = text_.line(p.line);
        --p.col;
        if (p.col > 0 && line.at(p.col).isLowSurrogate() && line.at(p.col - 1).isHighSurrogate()) --p.col;
      } else if (p.line > 0) {
        p = {p.line - 1, int(text_.line(p.line - 1).size())};
      }
      return removeTo(p);
    }
    case Edit::kDeleteWordNext:
      return removeTo(moved(caret_, Move::kNextWord));
    case Edit::kDeleteWordPrev:
      return removeTo(moved(caret_, Move::kPrevWord));
    // Runs to the end of the text line, across any wrapped rows, and leaves the line break in
    // place.
    case Edit::kDeleteToLineEnd:
      return removeTo({caret_.line, int(text_.line(caret_.line).size())});
    // Deletes one displayed row, not the whole text line. Any selection is dropped first by moving
    // the anchor to the row's start.
    case Edit::kDeleteRow: {
      const QTextLine row = rowOf(*layout(caret_.line), caret_.col);
      anchor_ = {caret_.line, row.textStart()};
      return replace(anchor_, {caret_.line, row.textStart() + row.textLength()}, {});
    }
    case Edit::kBreak:
      return insert(u"\n");
    case Edit::kType:
      // Passes the typing flag, unlike a break or a paste.
      return insert(typed, true);
  }
}

// Replaces the text between a and b, which may come in either order, and leaves the caret at the
// position text_ returns with nothing selected. The edits, apart from undo and redo, that apply()
// makes directly by range go through here.
void MemoLazyView::replace(Pos a, Pos b, QStringView text, bool typing) {
  // Taken before the change, to be compared with the count after it.
  const std::size_t count = text_.lineCount();
  const Pos from = std::min(a, b);
  const bool oneLine = a.line == b.line && !text.contains(u'\n');
  caret_ = anchor_ = text_.replace(a, b, text, caret_, anchor_, typing);
  goalX_ = -1;
  // Reports the first changed line, and whether the change may reach beyond it: the range spanned
  // lines, the new text has a break, or the number of lines differs.
  textChanged(from.line, !oneLine || count != text_.lineCount());
  ensureVisible(caret_);
  caretChanged();
}

// Steps the text one change back or forward and restores the caret and anchor that come with it.
// Does nothing when there is no such step.
void MemoLazyView::undoOrRedo(bool redo) {
  if (!(redo ? text_.canRedo() : text_.canUndo())) return;
  const auto [caret, anchor] = redo ? text_.redo() : text_.undo();
  // A step may touch lines anywhere, so all cached layouts are dropped before the new layout is
  // made; replace() can name a first changed line instead.
  cache_.clear();
  relayout();
  // The anchor is set first because setCaret() is told to keep it; both are clamped to the text as
  // it is after the step.
  anchor_ = text_.clamped(anchor);
  goalX_ = -1;
  setCaret(text_.clamped(caret), true);
}

void MemoLazyView::cut() {
  if (anchor_ == caret_) return;
  // The copy has to come first, while the selected text is still there.
  copy();
  insert({});
}

void MemoLazyView::paste() {
  const QString text = QGuiApplication::clipboard()->text();
  // An empty clipboard, or one without text, leaves the selection alone instead of replacing it
  // with nothing.
  if (!text.isEmpty()) insert(text);
}

// Clamps both ends, so positions outside the text may be passed; the view scrolls to show the
// caret.
void MemoLazyView::select(Pos anchor, Pos caret) {
  anchor_ = text_.clamped(anchor);
  setCaret(text_.clamped(caret), true);
}

// Does not go through setCaret(), so the view stays where it is rather than scrolling to the end
// of the text.
void MemoLazyView::selectAll() {
  anchor_ = {};
  caret_ = text_.end();
  goalX_ = -1;
  caretChanged();
}

void MemoLazyView::copy() const {
  // Without a selection the clipboard keeps what it holds.
  if (anchor_ != caret_) QGuiApplication::clipboard()->setText(selectedText());
}

// Builds a new menu on each call, with items enabled as the selection, undo history and clipboard
// stand at that moment. The view is its parent and deletes it at the latest with itself. A
// read-only view offers only Copy and Select All.
QMenu* MemoLazyView::createContextMenu() {
  auto* menu = new QMenu(this);
  const bool hasSelection = anchor_ != caret_;
  const bool canPaste = !readOnly_ && !QGuiApplication::clipboard()->text().isEmpty();
  const auto add = [this, menu](const char* text, QKeySequence::StandardKey key, const char* name, bool enabled,
                                auto slot) {
    QString label = tr(text);
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    // Qt shows what follows the tab in the shortcut column, as in "&Undo", tab, "Ctrl+Z", without
    // binding the key to the action; keyPressEvent() handles the keys. Delete passes UnknownKey,
    // which gives no shortcut text.
    if (!shortcut.isEmpty()) label += u'\t' + shortcut;
    QAction* action = menu->addAction(label);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
  };
  if (!readOnly_) {
    add("&Undo", QKeySequence::Undo, "edit-undo", text_.canUndo(), [this] { undoOrRedo(false); });
    add("&Redo", QKeySequence::Redo, "edit-redo", text_.canRedo(), [this] { undoOrRedo(true); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", hasSelection, [this] { cut(); });
  }
  add("&Copy", QKeySequence::Copy, "edit-copy", hasSelection, [this] { copy(); });
  if (!readOnly_) {
    add("&Paste", QKeySequence::Paste, "edit-paste", canPaste, [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, "edit-delete", hasSelection, [this] { insert({}); });
  }
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, "select-all", true, [this] { selectAll(); });
  return menu;
}

bool MemoLazyView::event(QEvent* e) {
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    // The base class handles the focus change before the blinking is set to match it.
    const bool handled = QAbstractScrollArea::event(e);
    restartBlink();
    return handled;
  }
  // Qt sends this before it tries shortcuts. Accepting it makes the key arrive as an ordinary key
  // press, so a window shortcut on the same key does not take it. Typed characters are claimed
  // only when the text can be edited.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) || (!readOnly_ && editFor(key)) ||
        moveFor(key)) {
      e->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void MemoLazyView::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (e->matches(QKeySequence::Copy)) {
    // Select All and Copy are tested ahead of the edits because they work in a read-only view too.
    copy();
  } else if (const auto edit = readOnly_ ? std::nullopt : editFor(e)) {
    apply(*edit, e->text());
  } else if (const auto move = moveFor(e)) {
    if (readOnly_) {
      scrollBy(move->first);
    } else {
      // Vertical moves keep goalX_ so that a run of them holds its column; any other move forgets
      // it.
      if (move->first != Move::kNextRow && move->first != Move::kPrevRow && move->first != Move::kNextPage &&
          move->first != Move::kPrevPage)
        goalX_ = -1;
      setCaret(moved(caret_, move->first), move->second);
    }
  } else {
    // Left to the parent widget, as with Escape.
    e->ignore();
  }
}

// Read-only: keys scroll the view.
void MemoLazyView::scrollBy(Move move) {
  switch (move) {
    case Move::kNextRow:
      return scrollBy(1);
    case Move::kPrevRow:
      return scrollBy(-1);
    case Move::kNextPage:
      return scrollBy(pageRows());
    case Move::kPrevPage:
      return scrollBy(-pageRows());
    case Move::kStart:
      return scrollTo({});
    case Move::kEnd:
      return scrollTo(maxTop_);
    // Character, word and row-edge moves have no meaning for scrolling and are dropped.
    default:
      return;
  }
}

// Where a move takes p; a page move scrolls the view by a page too.
MemoLazyView::Pos MemoLazyView::moved(Pos p, Move move) {
  const auto l = layout(p.line);
  const int length = int(l->text().size());
  switch (move) {
    case Move::kNextChar:
    case Move::kNextWord:
      // Within a line Qt's layout finds the next stop, so the caret does not land inside a
      // combined character. From the line's end one step goes to the start of the next line, and
      // at the end of the text p comes back unchanged.
      if (p.col < length)
        return {p.line, l->nextCursorPosition(
                            p.col, move == Move::kNextWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
      return p.line + 1 < text_.lineCount() ? Pos{p.line + 1, 0} : p;
    case Move::kPrevChar:
    case Move::kPrevWord:
      if (p.col > 0)
        return {p.line, l->previousCursorPosition(
                            p.col, move == Move::kPrevWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
      return p.line > 0 ? Pos{p.line - 1, int(text_.line(p.line - 1).size())} : p;
    case Move::kRowStart:
      return {p.line, rowOf(*l, p.col).textStart()};
    case Move::kRowEnd: {
      const QTextLine row = rowOf(*l, p.col);
      int col = row.textStart() + row.textLength();
      // A wrapped row ends before the space where it broke.
      if (row.lineNumber() + 1 < l->lineCount() && col > row.textStart()) --col;
      return {p.line, col};
    }
    case Move::kNextRow:
      return rowsFrom(p, 1);
    case Move::kPrevRow:
      return rowsFrom(p, -1);
    case Move::kNextPage:
    case Move::kPrevPage: {
      const int rows = move == Move::kNextPage ? pageRows() : -pageRows();
      // The target is worked out before the view scrolls by the same number of rows.
      const Pos q = rowsFrom(p, rows);
      scrollBy(rows);
      return q;
    }
    case Move::kStart:
      return {};
    case Move::kEnd:
      return text_.end();
  }
  return p;
}

// The position `rows` rows below (or above) p, at the column nearest goalX_.
MemoLazyView::Pos MemoLazyView::rowsFrom(Pos p, int rows) {
  const auto l = layout(p.line);
  const QTextLine current = rowOf(*l, p.col);
  // Negative means no goal yet. The first vertical move records the caret's x and later ones reuse
  // it: from x 120 through a short row, the caret returns to about 120 on the next long row.
  if (goalX_ < 0) goalX_ = current.cursorToX(p.col);
  Row r{p.line, current.lineNumber()};
  // Counts down to zero, or stops early when there is no further row, so a page move near the end
  // lands on the last row it could reach.
  for (; rows > 0 && nextRow(r); --rows) {
  }
  for (; rows < 0 && prevRow(r); ++rows) {
  }
  return {r.line, layout(r.line)->lineAt(r.row).xToCursor(goalX_)};
}

// Moves the caret and scrolls it into view. With keepAnchor the selection stretches from the old
// anchor; without it the selection collapses. p is not clamped here, so it must already lie in the
// text.
void MemoLazyView::setCaret(Pos p, bool keepAnchor) {
  caret_ = p;
  if (!keepAnchor) anchor_ = p;
  ensureVisible(p);
  caretChanged();
}

void MemoLazyView::caretChanged() {
  restartBlink();
  emit caretMoved();
}

// Shows the caret at once, so it is visible right after each move, and starts its blink cycle
// afresh.
void MemoLazyView::restartBlink() {
  caretShown_ = true;
  // The flash time covers a full cycle of shown and hidden, so 1000 ms gives a toggle every 500.
  // Zero or less means no blinking: the timer stops and the caret stays shown.
  const int period = QApplication::cursorFlashTime() / 2;
  if (hasFocus() && !readOnly_ && period > 0)
    blink_.start(period, this);
  else
    blink_.stop();
  viewport()->update();
}
