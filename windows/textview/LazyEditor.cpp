/*
 * Turns key, mouse, wheel, drop and input method events into caret moves and edits of one text.
 * The event filter hands them to viewEvent or viewportEvent; moveFor and editFor name what a key
 * does, and moved or apply carries it out. Text changes other than undo and redo go through
 * replace, which changes the text, tells the view and then sets the caret. The selection is held
 * by the view, so caret and anchor are asked from there. goalX_ ties vertical moves together: the
 * first one stores it and edits, clicks and sideways key moves set it back to -1.
 */
#include "windows/textview/LazyEditor.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "windows/textview/LazyView.h"

namespace quillmere::windows::textview {
namespace {

// A mouse selection spanning more lines is not put into the X11 selection.
constexpr std::size_t kMouseSelectionMaxLines = 10000;

// Punctuation that makes words of its own, as QTextEngine::atWordSeparator.
bool IsWordSeparator(QChar c) { return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c); }

// Typed text that goes into the text: printable, not a shortcut.
bool isTyped(const QKeyEvent* e) {
  const QString text = e->text();
  // A tab is refused here, so unless a binding matches, the key press is passed on to the view
  // instead of being inserted.
  if (text.isEmpty() || text.at(0) == u'\t') return false;
  // Ctrl alone makes a shortcut; Ctrl+Alt is AltGr on some systems.
  const auto mods = e->modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) return false;
  const QChar c = text.at(0);
  // isPrint() is false for format and private use characters, so they are let in by category.
  return c.isPrint() || c.category() == QChar::Other_Format || c.category() == QChar::Other_PrivateUse;
}

}  // namespace

LazyEditor::LazyEditor(EditedText& text, LazyView& view, QObject* parent) : QObject(parent), text_(text), view_(view) {
  // Both objects are watched because keys, focus and input methods are handled from the view's
  // events, mouse, wheel and drops from the viewport's.
  view_.installEventFilter(this);
  view_.viewport()->installEventFilter(this);
  connect(&view_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    QMenu* menu = createContextMenu();
    // popup() returns at once, so nobody is left here to delete the menu; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_.mapToGlobal(pos));
  });
}

void LazyEditor::setLines(std::shared_ptr<const LineSource> lines) {
  // The text is assigned in place, so references to it stay good. The view is reset only
  // afterwards, when the new lines can be read.
  text_ = EditedText(std::move(lines));
  goalX_ = -1;
  view_.reset();
}

void LazyEditor::setReadOnly(bool readOnly) {
  view_.setReadOnly(readOnly);
  // Comes after the flag is set, as restartBlink() asks the view whether it is read-only.
  restartBlink();
}

LazyEditor::Pos LazyEditor::caret() const { return view_.caret(); }
LazyEditor::Pos LazyEditor::anchor() const { return view_.anchor(); }

// Positions from outside may lie beyond the text; setSelection() does not check them, so they are
// clamped here.
void LazyEditor::select(Pos anchor, Pos caret) { setSelection(text_.clamped(anchor), text_.clamped(caret)); }

void LazyEditor::selectAll() {
  goalX_ = -1;
  // Goes straight to the view, not through setSelection(), which would scroll to the end of the
  // text.
  view_.setSelection({}, text_.end());
  restartBlink();
  offerSelection();
}

void LazyEditor::offerSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto [from, to] = std::minmax({anchor(), caret()});
  if (from != to && clipboard->supportsSelection() && to.line - from.line <= kMouseSelectionMaxLines)
    clipboard->setText(text_.text(from, to), QClipboard::Selection);
}

void LazyEditor::copy() const {
  if (anchor() != caret()) QGuiApplication::clipboard()->setText(text_.text(anchor(), caret()));
}

// Leaves goalX_ alone, since Up, Down and the page moves come through here and need it for the
// next step.
void LazyEditor::setSelection(Pos anchor, Pos caret) {
  view_.ensureVisible(caret);
  view_.setSelection(anchor, caret);
  restartBlink();
}

void LazyEditor::setCaret(Pos p, bool keepAnchor) { setSelection(keepAnchor ? anchor() : p, p); }

// Shows the caret at once and starts a whole new period, so that it does not vanish just after a
// move. The flash time covers on and off together: 1000 ms toggles the caret each 500 ms. With a
// time of 0 or below, without focus or when read-only, the caret is left on and the timer stopped.
void LazyEditor::restartBlink() {
  caretShown_ = true;
  view_.setCaretShown(true);
  const int period = QApplication::cursorFlashTime() / 2;
  if (view_.hasFocus() && !view_.isReadOnly() && period > 0)
    blink_.start(period, this);
  else
    blink_.stop();
}

// Which entries are there and enabled is settled now, from the current selection, clipboard and
// undo state; the menu does not follow later changes.
QMenu* LazyEditor::createContextMenu() {
  auto* menu = new QMenu(&view_);
  const bool readOnly = view_.isReadOnly();
  const bool hasSelection = anchor() != caret();
  const bool canPaste = !readOnly && !QGuiApplication::clipboard()->text().isEmpty();
  const auto add = [this, menu](const char* text, QKeySequence::StandardKey key, const char* name, bool enabled,
                                auto slot) {
    QString label = LazyView::tr(text);
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    // Text after a tab is shown by the menu as the shortcut. It is only a label: the keys
    // themselves are handled by keyPress(). UnknownKey gives no text, so Delete gets no label.
    if (!shortcut.isEmpty()) label += u'\t' + shortcut;
    QAction* action = menu->addAction(label);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(enabled);
    // With the editor as context object, the connection ends when the editor is destroyed.
    connect(action, &QAction::triggered, this, slot);
  };
  if (!readOnly) {
    add("&Undo", QKeySequence::Undo, "edit-undo", text_.canUndo(), [this] { undoOrRedo(false); });
    add("&Redo", QKeySequence::Redo, "edit-redo", text_.canRedo(), [this] { undoOrRedo(true); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", hasSelection, [this] { cut(); });
  }
  add("&Copy", QKeySequence::Copy, "edit-copy", hasSelection, [this] { copy(); });
  if (!readOnly) {
    add("&Paste", QKeySequence::Paste, "edit-paste", canPaste, [this] { paste(); });
    // Inserting nothing replaces the selection with an empty text, which removes it.
    add("Delete", QKeySequence::UnknownKey, "edit-delete", hasSelection, [this] { insert({}); });
  }
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, "select-all", true, [this] { selectAll(); });
  return menu;
}

// Returning true keeps the event from the watched widget's own handlers; false lets it go on to
// them.
bool LazyEditor::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &view_) return viewEvent(e);
  if (watched == view_.viewport()) return viewportEvent(e);
  return false;
}

// The view's own events: keys, focus and input methods.
bool LazyEditor::viewEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      restartBlink();
      return false;
    // Accepting this event makes Qt send the key as a key press even if a shortcut elsewhere uses
    // it. The tests must match those in keyPress(): a key handled there but not claimed here can
    // be lost to a shortcut. A read-only view does not claim edit keys.
    case QEvent::ShortcutOverride: {
      auto* key = static_cast<QKeyEvent*>(e);
      if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) ||
          (!view_.isReadOnly() && editFor(key)) || moveFor(key)) {
        e->accept();
        return true;
      }
      return false;
    }
    case QEvent::KeyPress:
      return keyPress(static_cast<QKeyEvent*>(e));
    case QEvent::InputMethod:
      inputMethod(static_cast<QInputMethodEvent*>(e));
      return true;
    default:
      return false;
  }
}

// The viewport's events: mouse, wheel, drag and drop. Dropped text goes in
// where it is dropped; a drop without text does nothing.
bool LazyEditor::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      mousePress(static_cast<QMouseEvent*>(e));
      return true;
    case QEvent::MouseMove:
      mouseMove(static_cast<QMouseEvent*>(e));
      return true;
    case QEvent::MouseButtonRelease:
      mouseRelease(static_cast<QMouseEvent*>(e));
      return true;
    case QEvent::MouseButtonDblClick:
      mouseDoubleClick(static_cast<QMouseEvent*>(e));
      return true;
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(e);
      // Fine-grained wheels send parts of a notch, so the rest is carried over. With 120 to a
      // notch, three events of 50 add up to 150: one notch is scrolled and 30 stays for the next
      // event.
      wheelDelta_ += wheel->angleDelta().y();
      const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
      wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
      // A positive delta means the wheel was turned away from the user, which scrolls up, hence
      // the minus: one notch at 3 lines gives scrollBy(-3).
      if (notches != 0) view_.scrollBy(-notches * QApplication::wheelScrollLines());
      wheel->accept();
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* drag = static_cast<QDragMoveEvent*>(e);
      if (!view_.isReadOnly() && drag->mimeData() && drag->mimeData()->hasText()) drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(e);
      const QString text = !view_.isReadOnly() && drop->mimeData() ? drop->mimeData()->text() : QString();
      if (text.isEmpty()) return true;
      const Pos at = view_.hitTest(drop->position());
      // The selection is collapsed to the drop point first, because insert() replaces whatever is
      // selected.
      view_.setSelection(at, at);
      insert(text);
      drop->acceptProposedAction();
      return true;
    }
    default:
      return false;
  }
}

void LazyEditor::timerEvent(QTimerEvent* e) {
  if (e->timerId() == blink_.timerId()) {
    caretShown_ = !caretShown_;
    view_.setCaretShown(caretShown_);
  } else if (e->timerId() == autoScroll_.timerId()) {
    // While a drag rests outside the viewport no mouse moves arrive, so each tick scrolls one row
    // and then tests the last pointer position again. Scrolling comes first so that the hit is
    // taken against the new rows and the selection grows.
    view_.scrollBy(mouse_.y() < 0 ? -1 : 1);
    setCaret(view_.hitTest(mouse_), true);
  } else {
    QObject::timerEvent(e);
  }
}

// The move bound to a key, with true if it extends the selection. The keys are those of the
// platform, through QKeySequence.
std::optional<std::pair<LazyEditor::Move, bool>> LazyEditor::moveFor(const QKeyEvent* e) {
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

std::optional<LazyEditor::Edit> LazyEditor::editFor(const QKeyEvent* e) {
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
      {QKeySequence::InsertParagraphSeparator, Edit::kBreak},
      {QKeySequence::InsertLineSeparator, Edit::kBreak},
      {QKeySequence::Delete, Edit::kDeleteNext},
  };
  // The bindings go before the plain keys below, which ignore modifiers. Where Ctrl+Backspace is
  // DeleteStartOfWord it must delete a word, and as a plain Backspace it would delete one
  // character.
  for (const auto& b : kBindings) {
    if (e->matches(b.key)) return b.edit;
  }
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

// Select all and copy work in both modes. Edits are tried before moves, and a key that is none of
// these returns false and goes on to the view.
bool LazyEditor::keyPress(QKeyEvent* e) {
  const bool readOnly = view_.isReadOnly();
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (e->matches(QKeySequence::Copy)) {
    copy();
  } else if (const auto edit = readOnly ? std::nullopt : editFor(e)) {
    apply(*edit, e->text());
  } else if (const auto move = moveFor(e)) {
    if (readOnly) {
      // The caret stays where it is, and selecting moves scroll like plain ones. Moves that
      // scrollBy() does nothing for still count as handled.
      scrollBy(move->first);
    } else {
      auto [m, select] = *move;
      const LazyLayout& layout = view_.layout();
      // As QPlainTextEdit: selecting a row down from the last row selects to
      // the end, up from the first to the start; a row or page move that goes
      // nowhere keeps the selection.
      if (select && m == Move::kNextRow && stuck(caret(), m)) m = Move::kEnd;
      if (select && m == Move::kPrevRow && layout.rowOf(caret()) == LazyLayout::Row{}) m = Move::kStart;
      // m may have become kEnd or kStart above; stuck() is false for these, so the move goes on.
      if (stuck(caret(), m)) {
        e->accept();
        return true;
      }
      // Cleared before moved() runs. Vertical moves keep it, so going down from x 300 through a
      // row only 80 wide comes back near 300 on the next long row.
      if (m != Move::kNextRow && m != Move::kPrevRow && m != Move::kNextPage && m != Move::kPrevPage) goalX_ = -1;
      // Left or Right ends a selection at its start or end.
      const auto [from, to] = std::minmax({anchor(), caret()});
      // With columns 3 to 8 selected, Left goes to 3 and Right to 8, without a further step.
      if (!select && from != to && (m == Move::kPrevChar || m == Move::kNextChar))
        setCaret(m == Move::kPrevChar ? from : to, false);
      else
        setCaret(moved(caret(), m), select);
      if (select) offerSelection();
    }
  } else {
    return false;
  }
  e->accept();
  return true;
}

// Read-only: keys scroll the view.
void LazyEditor::scrollBy(Move move) {
  switch (move) {
    case Move::kNextRow:
      return view_.scrollBy(1);
    case Move::kPrevRow:
      return view_.scrollBy(-1);
    case Move::kNextPage:
      return view_.scrollBy(view_.pageRows());
    case Move::kPrevPage:
      return view_.scrollBy(-view_.pageRows());
    case Move::kStart:
      return view_.scrollTo({});
    case Move::kEnd:
      // maxTop() is the lowest row that may be at the top, so this shows the end of the text.
      return view_.scrollTo(view_.layout().maxTop());
    default:
      return;
  }
}

// Where a move takes p; a page move scrolls the view by a page too.
LazyEditor::Pos LazyEditor::moved(Pos p, Move move) {
  // Holding the pointer keeps this layout alive even if the cache is emptied while other lines are
  // laid out.
  const auto l = view_.layout().line(p.line);
  const int length = int(l->text().size());
  switch (move) {
    case Move::kNextChar:
    case Move::kNextWord:
      if (p.col < length)
        return {p.line, l->nextCursorPosition(
                            p.col, move == Move::kNextWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
      // At the end of a line the next position is the start of the line after; at the end of the
      // text p comes back unchanged.
      return p.line + 1 < text_.lineCount() ? Pos{p.line + 1, 0} : p;
    case Move::kPrevChar:
    case Move::kPrevWord:
      if (p.col > 0)
        return {p.line, l->previousCursorPosition(
                            p.col, move == Move::kPrevWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
      return p.line > 0 ? Pos{p.line - 1, int(text_.line(p.line - 1).size())} : p;
    case Move::kRowStart:
      return {p.line, LazyLayout::rowOf(*l, p.col).textStart()};
    case Move::kRowEnd: {
      const QTextLine row = LazyLayout::rowOf(*l, p.col);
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
      const bool down = move == Move::kNextPage;
      // The caret's page is counted from p and the view's from its top row, so both move about a
      // page and the caret keeps its height on screen. Where they differ, setSelection() later
      // scrolls the caret into view.
      const Pos q = rowsFrom(p, down ? pageRowsFrom(p, true) : -pageRowsFrom(p, false));
      view_.scrollBy(down ? view_.pageRows() : -view_.pageRows());
      return q;
    }
    case Move::kStart:
      return {};
    case Move::kEnd:
      return text_.end();
  }
  return p;
}

bool LazyEditor::stuck(Pos p, Move move) const {
  // A copy to try the step on; only whether the step succeeds matters. Character and word moves
  // are not judged here, as moved() returns p for them at the ends of the text.
  LazyLayout::Row r = view_.layout().rowOf(p);
  switch (move) {
    case Move::kPrevRow:
    case Move::kPrevPage:
      return !view_.layout().prevRow(r);
    case Move::kNextRow:
    case Move::kNextPage:
      return !view_.layout().nextRow(r);
    default:
      return false;
  }
}

int LazyEditor::pageRowsFrom(Pos p, bool down) const {
  const LazyLayout& layout = view_.layout();
  const qreal page = layout.viewport().height();
  LazyLayout::Row r = layout.rowOf(p);
  qreal distance = 0;
  int rows = 0;
  while (distance < page) {
    const LazyLayout::Row from = r;
    if (!(down ? layout.nextRow(r) : layout.prevRow(r))) return rows;
    // Going down counts the row being left, going up the row being entered, so both sum the
    // distance between row tops. With a viewport of 100 and rows of 18, five rows give 90 and the
    // sixth 108, so the result is 6.
    distance += layout.line((down ? from : r).line)->lineAt((down ? from : r).row).height();
    ++rows;
  }
  return rows;
}

// The position `rows` rows below (or above) p, at the column nearest goalX_.
LazyEditor::Pos LazyEditor::rowsFrom(Pos p, int rows) {
  const LazyLayout& layout = view_.layout();
  const QTextLine current = LazyLayout::rowOf(*layout.line(p.line), p.col);
  // Only the first of a run of vertical moves sets the goal. It is read before the loops because a
  // QTextLine points into its layout, which the cache may drop while other lines are laid out.
  if (goalX_ < 0) goalX_ = current.cursorToX(p.col);
  LazyLayout::Row r{p.line, current.lineNumber()};
  // Stops early at the last row, as the next loop does at the first, so a long page move ends
  // there.
  for (; rows > 0 && layout.nextRow(r); --rows) {
  }
  for (; rows < 0 && layout.prevRow(r); ++rows) {
  }
  return {r.line, layout.line(r.line)->lineAt(r.row).xToCursor(goalX_)};
}

void LazyEditor::apply(Edit edit, const QString& typed) {
  const Pos caret = this->caret();
  const bool hasSelection = anchor() != caret;
  // Deletes from the caret to p, or the selection if there is one.
  const auto removeTo = [this, hasSelection, caret](Pos p, EditedText::Merge merge = EditedText::Merge::kNone) {
    // A selection is removed whatever p is, and without the merge kind meant for single deletes.
    if (hasSelection) return replace(anchor(), caret, {});
    replace(caret, p, {}, merge);
  };
  switch (edit) {
    case Edit::kUndo:
    case Edit::kRedo:
      return undoOrRedo(edit == Edit::kRedo);
    case Edit::kCut:
      return cut();
    case Edit::kPaste:
      return paste();
    case Edit::kDeleteNext:
      return removeTo(moved(caret, Move::kNextChar), EditedText::Merge::kDeleteNext);
    case Edit::kDeletePrev: {
      // One code point back, as QTextCursor::deletePreviousChar.
      Pos p = caret;
      if (p.col > 0) {
        const QString line = text_.line(p.line);
        --p.col;
        // Takes both halves of a surrogate pair: with the caret at 3 after "a" and an emoji,
        // column 2 holds the low half, so p becomes 1. Other combined characters lose one code
        // point at a time, whereas kDeleteNext goes by cursor positions.
        if (p.col > 0 && line.at(p.col).isLowSurrogate() && line.at(p.col - 1).isHighSurrogate()) --p.col;
      } else if (p.line > 0) {
        // At column 0 the range is just the line break, so the two lines are joined. At the start
        // of the text p stays the caret and the range is empty.
        p = {p.line - 1, int(text_.line(p.line - 1).size())};
      }
      return removeTo(p, EditedText::Merge::kDeletePrev);
    }
    case Edit::kDeleteWordNext:
      return removeTo(moved(caret, Move::kNextWord), EditedText::Merge::kDeleteNext);
    case Edit::kDeleteWordPrev:
      return removeTo(moved(caret, Move::kPrevWord), EditedText::Merge::kDeletePrev);
    case Edit::kDeleteToLineEnd:
      // The end of the whole line, not of the wrapped row; the line break stays.
      return removeTo({caret.line, int(text_.line(caret.line).size())});
    case Edit::kBreak:
      // A fixed "\n" is inserted, as the key's own text for Return is a carriage return.
      return insert(u"\n");
    case Edit::kType:
      return insert(typed, EditedText::Merge::kTyping);
  }
}

void LazyEditor::replace(Pos a, Pos b, QStringView text, EditedText::Merge merge) {
  const Pos after = text_.replace(a, b, text, merge);
  goalX_ = -1;
  // The view has to hear of the change before the caret is set: setSelection() scrolls to the
  // caret, which needs rows laid out from the new text.
  view_.textChanged();
  setSelection(after, after);
}

void LazyEditor::undoOrRedo(bool redo) {
  // The menu disables these entries when there is nothing to do, but the keys come here unchecked.
  if (!(redo ? text_.canRedo() : text_.canUndo())) return;
  const Pos caret = redo ? text_.redo() : text_.undo();
  view_.textChanged();
  goalX_ = -1;
  setSelection(caret, caret);
}

void LazyEditor::cut() {
  if (anchor() == caret()) return;
  // Copied first, since the insert removes the selection.
  copy();
  insert({});
}

void LazyEditor::paste() {
  const QString text = QGuiApplication::clipboard()->text();
  // Inserting an empty text would delete the selection, so an empty clipboard changes nothing.
  if (!text.isEmpty()) insert(text);
}

void LazyEditor::inputMethod(QInputMethodEvent* e) {
  if (view_.isReadOnly()) {
    e->ignore();
    return;
  }
  // The composing text is shown by the view and is not in text_. The old one is taken off before
  // the commit, and the new one set after it, once the caret has moved.
  view_.setPreedit({});
  if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
    const Pos caret = this->caret();
    Pos from = anchor();
    Pos to = caret;
    // The replaced range counts from the caret: at column 5, start -2 and length 2 replace columns
    // 3 to 5. It is clamped to the caret's line, and a selection takes its place if there is one.
    if (e->replacementLength() > 0 && from == to) {
      const int length = int(text_.line(caret.line).size());
      from.col = std::clamp(caret.col + e->replacementStart(), 0, length);
      to.col = std::clamp(from.col + e->replacementLength(), 0, length);
    }
    replace(from, to, e->commitString(), EditedText::Merge::kTyping);
  }
  view_.setPreedit(e->preeditString());
  e->accept();
}

void LazyEditor::mousePress(QMouseEvent* e) {
  // Qt reports the third click as an ordinary press, so it is told by its time and distance from
  // the last double click.
  if (e->button() == Qt::LeftButton && tripleClick_.isValid() &&
      tripleClick_.elapsed() < QApplication::doubleClickInterval() &&
      (e->position() - doubleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
    // The third click of a triple click: the whole line, with its break.
    tripleClick_.invalidate();
    const Pos p = view_.hitTest(e->position());
    const Pos end = p.line + 1 < text_.lineCount() ? Pos{p.line + 1, 0} : Pos{p.line, int(text_.line(p.line).size())};
    goalX_ = -1;
    setSelection({p.line, 0}, end);
    offerSelection();
  } else if (e->button() == Qt::LeftButton) {
    dragging_ = true;
    goalX_ = -1;
    // Shift keeps the anchor, so the click extends the selection.
    setCaret(view_.hitTest(e->position()), e->modifiers() & Qt::ShiftModifier);
  } else if (e->button() == Qt::MiddleButton && !view_.isReadOnly()) {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
    // Without text in the X11 selection, the click leaves caret and selection as they were.
    if (text.isEmpty()) return;
    const Pos at = view_.hitTest(e->position());
    view_.setSelection(at, at);
    insert(text);
  }
}

void LazyEditor::mouseMove(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  mouse_ = e->position();
  const qreal y = mouse_.y();
  if (y < 0 || y >= view_.viewport()->height()) {
    // Started only once: a restart on each mouse move would keep putting off the next tick. At 50
    // ms it scrolls up to 20 rows a second.
    if (!autoScroll_.isActive()) autoScroll_.start(50, this);
  } else {
    autoScroll_.stop();
  }
  setCaret(view_.hitTest(mouse_), true);
}

void LazyEditor::mouseRelease(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  autoScroll_.stop();
  // Offered once at the end of the drag, not on each move, as the selected text is copied into a
  // string. A plain click selects nothing and offers nothing.
  offerSelection();
}

void LazyEditor::mouseDoubleClick(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const Pos p = view_.hitTest(e->position());
  const QString text = text_.line(p.line);
  // The word under the pointer as QTextCursor::WordUnderCursor takes it: a
  // run of letters, or a run of punctuation (####), or past the line's end
  // the word before.
  const int length = int(text.size());
  int start = p.col;
  // At a line end after a space or punctuation start stays at the end, so nothing is selected: for
  // example at column 4 of "foo.". At column 3 of "foo" the word is taken.
  const bool pastLastWord =
      p.col == length && p.col > 0 && (text.at(p.col - 1).isSpace() || IsWordSeparator(text.at(p.col - 1)));
  if (p.col > 0 && !pastLastWord)
    start = view_.layout().line(p.line)->previousCursorPosition(std::min(p.col + 1, length), QTextLayout::SkipWords);
  // The end runs on over characters of the same kind as the one at start, so in "a## b" a double
  // click on the first # selects columns 1 to 3.
  int end = start;
  if (start < length && IsWordSeparator(text.at(start))) {
    while (end < length && IsWordSeparator(text.at(end))) ++end;
  } else {
    while (end < length && !text.at(end).isSpace() && !IsWordSeparator(text.at(end))) ++end;
  }
  goalX_ = -1;
  setSelection({p.line, start}, {p.line, end});
  offerSelection();
  // Starts the time in which mousePress() takes a press near this place as the third click.
  tripleClick_.start();
  doubleClickAt_ = e->position();
}

}  // namespace quillmere::windows::textview
