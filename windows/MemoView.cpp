/*
 * Shows a text in one of two stacked widgets: a plain text editor, or for large line sources a
 * view that fetches and lays out lines as they are needed. setLines() picks one by size. The lazy
 * view handles moving, selecting and copying itself; the first edit goes through startEditing(),
 * which copies the lines into the editor, carries caret, selection and scroll position over and
 * switches to it, and the edit is then made there. Setting a text leads back to the editor.
 * Assistive tools see whichever widget is showing as one text, cut to a maximum length.
 */
#include "MemoView.h"

#include <algorithm>
#include <climits>
#include <compare>
#include <optional>
#include <unordered_map>
#include <utility>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "PlainTextEdit.h"

namespace {

// Texts up to this size go straight into the editor.
constexpr std::size_t kEditorMaxLines = 2000;
// setLines() compares after adding line breaks, so they count with two characters each.
constexpr qsizetype kEditorMaxChars = 128 * 1024;  // 256 KiB of UTF-16
// Assistive tools get at most this many characters of the text.
constexpr qsizetype kAccessibleMaxChars = 64 * 1024;
// Space around the text, as QTextDocument's default documentMargin.
constexpr qreal kMargin = 4;
// Laid-out lines kept; far more than a screen holds.
constexpr std::size_t kLayoutCacheSize = 1024;
// A mouse selection spanning more lines is not put into the X11 selection.
constexpr std::size_t kMouseSelectionMaxLines = 10000;

// Cuts a text to at most n characters without splitting a surrogate pair.
void clip(QString& s, qsizetype n) {
  // With n = 3, a text of two letters and a surrogate pair would be cut between the halves of the
  // pair; the high half at index 2 moves the cut to 2.
  if (s.size() <= n) return;
  if (n > 0 && s.at(n - 1).isHighSurrogate()) --n;
  s.truncate(n);
}

// A key press that changes the text.
bool isEditKey(const QKeyEvent* e) {
  // These are matched through the platform's key bindings, since shortcuts such as cut or paste
  // bring no printable text by which the test at the end could know them.
  static constexpr QKeySequence::StandardKey kEdits[] = {
      QKeySequence::Cut,
      QKeySequence::Paste,
      QKeySequence::Delete,
      QKeySequence::DeleteEndOfWord,
      QKeySequence::DeleteStartOfWord,
      QKeySequence::DeleteEndOfLine,
      QKeySequence::DeleteCompleteLine,
      QKeySequence::InsertParagraphSeparator,
      QKeySequence::InsertLineSeparator,
  };
  for (const auto key : kEdits) {
    if (e->matches(key)) return true;
  }
  // These keys count with any modifiers held; their text consists of control characters at best,
  // which the test at the end turns down.
  switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return true;
    default:
      break;
  }
  const QString text = e->text();
  // Tab is left to focus navigation, in line with the editor's setTabChangesFocus(true).
  if (text.isEmpty() || text.at(0) == u'\t') return false;
  // Ctrl alone makes a shortcut; Ctrl+Alt is AltGr on some systems.
  const auto mods = e->modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) return false;
  const QChar c = text.at(0);
  // isPrint() is false for format and private-use characters, so they are let in by category: a
  // typed zero-width joiner changes the text too.
  return c.isPrint() || c.category() == QChar::Other_Format || c.category() == QChar::Other_PrivateUse;
}

}  // namespace

// Shows the lines of a MemoLines, laying out only those on screen.
class MemoLazyView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A caret position: a column in a line; line count() is the empty line
  // after the final line break.
  struct Pos {
    // The defaulted comparison goes by order of declaration, so line has to stay before col: {2,
    // 9} then sorts before {3, 0}, which std::minmax() relies on to put a selection in text order.
    std::size_t line = 0;
    int col = 0;
    auto operator<=>(const Pos&) const = default;
  };
  // A row of the wrapped text: a row of a line's layout.
  struct Row {
    // As with Pos, the order of the members gives the order in the text. A default Row is the very
    // first row, and comparing with Row{} is how the view finds out whether it is at the top.
    std::size_t line = 0;
    int row = 0;
    auto operator<=>(const Row&) const = default;
  };

  // The MemoView becomes the parent as well, and memoAccessibleFactory() finds it through that
  // parent.
  explicit MemoLazyView(MemoView* memo) : QAbstractScrollArea(memo), memo_(memo) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
  }

  const std::shared_ptr<const MemoLines>& lines() const { return lines_; }
  Pos caret() const { return caret_; }
  Pos anchor() const { return anchor_; }
  Row top() const { return top_; }

  // A null pointer is allowed and leaves one empty line; MemoView passes it when the editor takes
  // over, so that the view lets go of its source. Positions and layouts of the old lines mean
  // nothing in the new ones and are reset before relayout() measures.
  void setLines(std::shared_ptr<const MemoLines> lines) {
    lines_ = std::move(lines);
    cache_.clear();
    top_ = {};
    caret_ = anchor_ = {};
    goalX_ = -1;
    relayout();
  }

  void setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    restartBlink();
  }

  // Lines shown, including the empty one after the final line break.
  std::size_t lineCount() const { return lines_ ? lines_->count() + 1 : 1; }

  // The line after the final break and a missing source both read as empty here, so the callers
  // need no checks of their own for them.
  QString lineText(std::size_t i) const { return lines_ && i < lines_->count() ? lines_->line(i) : QString(); }

  // Every line followed by the separator, clipped to at most limit characters.
  QString wholeText(QStringView separator, qsizetype limit = -1) const {
    QString out;
    const std::size_t n = lines_ ? lines_->count() : 0;
    // The limit ends the loop early, so asking for the start of a huge text does not read all of
    // it. The last line added may overshoot, and clip() trims that.
    for (std::size_t i = 0; i < n && (limit < 0 || out.size() < limit); ++i) {
      out += lines_->line(i);
      out += separator;
    }
    if (limit >= 0) clip(out, limit);
    return out;
  }

  // Offset of a position in wholeText(u"\n"), at most limit.
  qsizetype offsetOf(Pos p, qsizetype limit) const {
    qsizetype offset = 0;
    // The added 1 is the line break. For the lines "ab" and "cde", position {1, 2} gives 3 + 2 =
    // 5. Past the limit the exact sum no longer matters, so the loop stops.
    for (std::size_t i = 0; i < p.line && offset < limit; ++i) offset += lineText(i).size() + 1;
    return std::min(offset + p.col, limit);
  }

  Pos posAt(qsizetype offset) const {
    Pos p;
    // The reverse of offsetOf(): for "ab" and "cde", offset 5 is past the 2 characters of the
    // first line, loses 3 and becomes {1, 2}. Offset 2 stays at the end of the first line, and an
    // offset past the text ends up at its end.
    for (; p.line + 1 < lineCount(); ++p.line) {
      const qsizetype length = lineText(p.line).size();
      if (offset <= length) break;
      offset -= length + 1;
    }
    p.col = int(std::clamp<qsizetype>(offset, 0, lineText(p.line).size()));
    return p;
  }

  void select(Pos anchor, Pos caret) {
    // The anchor is set first because setCaret() reports the change at once, when the new
    // selection has to be complete.
    anchor_ = clamped(anchor);
    setCaret(clamped(caret), true);
  }

  QString selectedText() const {
    const auto [from, to] = std::minmax(anchor_, caret_);
    QString out;
    for (std::size_t i = from.line; i <= to.line; ++i) {
      const QString text = lineText(i);
      const int start = i == from.line ? from.col : 0;
      if (i == to.line) {
        // Where the selection lies within one line, start is its first column; on the last of
        // several lines it is 0. No break follows, so an empty selection gives an empty string.
        out += QStringView(text).mid(start, to.col - start);
      } else {
        out += QStringView(text).mid(start);
        out += u'\n';
      }
    }
    return out;
  }

  void selectAll() {
    // This does not go through setCaret(), which would scroll to the end of the text; the view
    // stays where the user was reading.
    anchor_ = {};
    caret_ = end();
    goalX_ = -1;
    caretMoved();
  }

  void copy() const {
    // Without a selection the clipboard keeps what it had.
    if (anchor_ != caret_) QGuiApplication::clipboard()->setText(selectedText());
  }

  QMenu* createContextMenu() {
    auto* menu = new QMenu(this);
    const bool hasSelection = anchor_ != caret_;
    const bool canPaste = !readOnly_ && !QGuiApplication::clipboard()->text().isEmpty();
    const auto add = [menu](const char* text, QKeySequence::StandardKey key, const char* name, bool enabled) {
      QString label = tr(text);
      const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
      // The text after the tab is shown as the shortcut, but the action gets no shortcut of its
      // own; the keys still arrive through keyPressEvent(). UnknownKey yields an empty string and
      // so no tab.
      if (!shortcut.isEmpty()) label += u'\t' + shortcut;
      QAction* action = menu->addAction(label);
      action->setObjectName(QLatin1String(name));
      action->setEnabled(enabled);
      return action;
    };
    if (!readOnly_) {
      // Both stay disabled, as this view holds lines that have not been edited; after the first
      // edit the editor and its own menu take over.
      add("&Undo", QKeySequence::Undo, "edit-undo", false);
      add("&Redo", QKeySequence::Redo, "edit-redo", false);
      menu->addSeparator();
      connect(add("Cu&t", QKeySequence::Cut, "edit-cut", hasSelection), &QAction::triggered, this,
              [this] { editThen([](QPlainTextEdit* e) { e->cut(); }); });
    }
    connect(add("&Copy", QKeySequence::Copy, "edit-copy", hasSelection), &QAction::triggered, this, [this] { copy(); });
    if (!readOnly_) {
      connect(add("&Paste", QKeySequence::Paste, "edit-paste", canPaste), &QAction::triggered, this,
              [this] { editThen([](QPlainTextEdit* e) { e->paste(); }); });
      connect(add("Delete", QKeySequence::UnknownKey, "edit-delete", hasSelection), &QAction::triggered, this,
              [this] { editThen([](QPlainTextEdit* e) { e->textCursor().removeSelectedText(); }); });
    }
    menu->addSeparator();
    connect(add("Select All", QKeySequence::SelectAll, "select-all", true), &QAction::triggered, this,
            [this] { selectAll(); });
    return menu;
  }

 protected:
  bool event(QEvent* e) override {
    // Accepting the override makes Qt deliver the key as a normal key press instead of triggering
    // a shortcut of the window with the same keys. The conditions mirror the keys that
    // keyPressEvent() handles.
    if (e->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(e);
      if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) || (!readOnly_ && isEditKey(key)) ||
          moveFor(key)) {
        e->accept();
        return true;
      }
    }
    return QAbstractScrollArea::event(e);
  }

  void changeEvent(QEvent* e) override {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
      // A new font or style changes where rows break and how high they are, so the kept layouts
      // are stale. Colours are read while painting and need a repaint alone.
      cache_.clear();
      relayout();
    } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange) {
      viewport()->update();
    }
  }

  void resizeEvent(QResizeEvent*) override { relayout(); }

  void scrollContentsBy(int, int) override {
    // syncBar() moves the bar itself, and reading that value back would reset top_ to the first
    // row of its line.
    if (syncingBar_) return;
    const QScrollBar* bar = verticalScrollBar();
    // The bar counts whole lines, so its last value stands for maxTop_, which may lie inside a
    // wrapped line; otherwise the end of a long last line could not be reached by dragging.
    top_ = bar->value() >= bar->maximum() ? maxTop_ : Row{std::size_t(bar->value()), 0};
    viewport()->update();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    const QPalette pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const auto [from, to] = std::minmax(anchor_, caret_);
    QTextLayout::FormatRange selection;
    selection.format.setBackground(pal.brush(QPalette::Highlight));
    selection.format.setForeground(pal.brush(QPalette::HighlightedText));
    const bool drawCaret = caretShown_ && hasFocus() && !readOnly_;
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    qreal y = topLineY();
    // Painting starts at the top line's own first row, which may lie above the viewport: with row
    // 2 of 16-pixel rows on top, y begins at -32. Lines below the bottom edge are not laid out.
    for (std::size_t i = top_.line; i < lineCount() && y < viewport()->height(); ++i) {
      const auto l = layout(i);
      QList<QTextLayout::FormatRange> ranges;
      if (from != to && from.line <= i && i <= to.line) {
        selection.start = i == from.line ? from.col : 0;
        // Past the end: the line break is selected too.
        const int end = i == to.line ? to.col : int(l->text().size()) + 1;
        // If the selection ends at column 0 of a line, the length there is 0 and no range is added
        // for it.
        selection.length = end - selection.start;
        if (selection.length > 0) ranges.append(selection);
      }
      const QPointF origin(kMargin, y);
      l->draw(&painter, origin, ranges);
      if (drawCaret && i == caret_.line) l->drawCursor(&painter, origin, caret_.col, caretWidth);
      y += height(*l);
    }
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->matches(QKeySequence::SelectAll)) {
      selectAll();
    } else if (e->matches(QKeySequence::Copy)) {
      // Selecting all and copying come before the test for edit keys, because they leave the text
      // as it is and so must not turn the view into the editor.
      copy();
    } else if (!readOnly_ && isEditKey(e)) {
      memo_->startEditing();
      // startEditing() has given the editor the caret and selection, so sending it the same key
      // makes the edit there as if it had been typed into it.
      QCoreApplication::sendEvent(memo_->editor_, e);
    } else if (const auto move = moveFor(e)) {
      // Read-only there is no visible caret to move, so the same keys scroll instead.
      readOnly_ ? scrollBy(move->first) : moveCaret(move->first, move->second);
    } else {
      e->ignore();
    }
  }

  void inputMethodEvent(QInputMethodEvent* e) override {
    // An event without text changes nothing, and acting on it would copy all lines into the editor
    // for no edit.
    if (readOnly_ || (e->commitString().isEmpty() && e->preeditString().isEmpty())) {
      e->ignore();
      return;
    }
    memo_->startEditing();
    QCoreApplication::sendEvent(memo_->editor_, e);
  }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    switch (query) {
      case Qt::ImEnabled:
        return !readOnly_;
      case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
      case Qt::ImCursorPosition:
        return caret_.col;
      case Qt::ImAnchorPosition:
        // The surrounding text is the caret's line alone, so an anchor outside it cannot be given
        // as a column and the caret's own column stands in, meaning no selection.
        return anchor_.line == caret_.line ? anchor_.col : caret_.col;
      case Qt::ImSurroundingText:
        return lineText(caret_.line);
      case Qt::ImHints:
        return int(Qt::ImhMultiLine);
      default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      dragging_ = true;
      // A click ends a run of vertical moves; the next one takes its x from the new caret.
      goalX_ = -1;
      setCaret(hitTest(e->position()), e->modifiers() & Qt::ShiftModifier);
    } else if (e->button() == Qt::MiddleButton && !readOnly_) {
      const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
      // Returning before the caret moves keeps the selection, and the lines stay lazy when there
      // is nothing to paste.
      if (text.isEmpty()) return;
      const Pos p = hitTest(e->position());
      // Both ends are set because startEditing() carries them into the editor, where
      // insertPlainText() would overwrite a selection.
      anchor_ = caret_ = p;
      memo_->startEditing();
      memo_->editor_->insertPlainText(text);
    }
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    // Kept for timerEvent(), which scrolls and selects on while the pointer rests outside the
    // viewport and sends no events.
    mouse_ = e->position();
    const qreal y = mouse_.y();
    if (y < 0 || y >= viewport()->height()) {
      // A start while the timer runs would begin its 50 ms anew, and steady mouse movement could
      // hold back the scrolling.
      if (!autoScroll_.isActive()) autoScroll_.start(50, this);
    } else {
      autoScroll_.stop();
    }
    setCaret(hitTest(mouse_), true);
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    autoScroll_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto [from, to] = std::minmax(anchor_, caret_);
    // selectedText() fetches and joins each selected line, which a drag over a huge text should
    // not set off. A click without a drag leaves both ends equal and the X11 selection untouched.
    if (from != to && clipboard->supportsSelection() && to.line - from.line <= kMouseSelectionMaxLines)
      clipboard->setText(selectedText(), QClipboard::Selection);
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const Pos p = hitTest(e->position());
    const QString text = lineText(p.line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(p.col);
    // A click right at the start of a word keeps that column, as searching back from there would
    // take in the gap before it. In "foo bar", column 4 stays 4, while column 5 goes back to 4.
    const bool atStart = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
    const qsizetype start = atStart ? p.col : finder.toPreviousBoundary();
    // The search back has moved the finder, so the search for the end starts again from the click.
    finder.setPosition(p.col);
    const qsizetype end = finder.toNextBoundary();
    anchor_ = {p.line, int(std::max<qsizetype>(start, 0))};
    // The finder returns -1 when there is no further boundary; the selection then reaches the end
    // of the line, as its start falls back to 0 above.
    setCaret({p.line, int(end < 0 ? text.size() : end)}, true);
  }

  void wheelEvent(QWheelEvent* e) override {
    wheelDelta_ += e->angleDelta().y();
    const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    // What is left of a step is kept for the next event. With 120 to a step, a delta of -150
    // scrolls one notch down and leaves -30.
    wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) scrollBy(-notches * QApplication::wheelScrollLines());
    e->accept();
  }

  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu* menu = createContextMenu();
    // createContextMenu() leaves the menu to its caller, and popup() returns while it is still
    // open, so the menu deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
  }

  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    // The caret is drawn with focus alone, so gaining and losing focus both start or stop its
    // timer.
    restartBlink();
  }

  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    restartBlink();
  }

  void timerEvent(QTimerEvent* e) override {
    if (e->timerId() == blink_.timerId()) {
      caretShown_ = !caretShown_;
      viewport()->update();
    } else if (e->timerId() == autoScroll_.timerId()) {
      // One row per tick; the caret then goes to the row that has come under the resting pointer,
      // which extends the selection along with the scrolling.
      scrollBy(mouse_.y() < 0 ? -1 : 1);
      setCaret(hitTest(mouse_), true);
    } else {
      QAbstractScrollArea::timerEvent(e);
    }
  }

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

  // The caret move of a key and whether it extends the selection.
  static std::optional<std::pair<Move, bool>> moveFor(const QKeyEvent* e) {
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
    // The table is searched in order and the first match decides. event() uses the same result, so
    // a key claimed there also finds its move in keyPressEvent().
    for (const auto& b : kBindings) {
      if (e->matches(b.key)) return std::pair(b.move, b.select);
    }
    return std::nullopt;
  }

  // Read-only: keys scroll the view.
  void scrollBy(Move move) {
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
      // Moves along a row have no counterpart in scrolling, since the text is wrapped to the width
      // of the view.
      default:
        return;
    }
  }

  void moveCaret(Move move, bool select) {
    const auto l = layout(caret_.line);
    const int length = int(l->text().size());
    Pos p = caret_;
    const bool vertical =
        move == Move::kNextRow || move == Move::kPrevRow || move == Move::kNextPage || move == Move::kPrevPage;
    // Moves up and down share one x through goalX_; other moves give it up, so that the next
    // vertical move starts from where the caret then is.
    if (!vertical) goalX_ = -1;
    switch (move) {
      case Move::kNextChar:
      case Move::kNextWord:
        if (p.col < length) {
          // The layout steps by valid cursor positions, so the caret does not stop inside a
          // surrogate pair. At the end of a line, a step by character or by word goes to the start
          // of the next line.
          p.col = l->nextCursorPosition(p.col,
                                        move == Move::kNextWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
        } else if (p.line + 1 < lineCount()) {
          p = {p.line + 1, 0};
        }
        break;
      case Move::kPrevChar:
      case Move::kPrevWord:
        if (p.col > 0) {
          p.col = l->previousCursorPosition(
              p.col, move == Move::kPrevWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
        } else if (p.line > 0) {
          p = {p.line - 1, int(lineText(p.line - 1).size())};
        }
        break;
      case Move::kRowStart:
        p.col = rowOf(*l, p.col).textStart();
        break;
      case Move::kRowEnd: {
        const QTextLine row = rowOf(*l, p.col);
        // A row starting at 10 with 8 characters gives 18, which is also the first column of the
        // next row, so the caret would appear there. The step back to 17 keeps it on its own row.
        p.col = row.textStart() + row.textLength();
        // A wrapped row ends before the space where it broke.
        if (row.lineNumber() + 1 < l->lineCount() && p.col > row.textStart()) --p.col;
        break;
      }
      case Move::kNextRow:
        p = rowsFrom(p, 1);
        break;
      case Move::kPrevRow:
        p = rowsFrom(p, -1);
        break;
      case Move::kNextPage:
      case Move::kPrevPage: {
        // The number is taken before scrolling, because pageRows() depends on the top row. Caret
        // and view then move by the same number of rows, and the caret keeps its height on screen
        // where the text is long enough.
        const int rows = move == Move::kNextPage ? pageRows() : -pageRows();
        p = rowsFrom(p, rows);
        scrollBy(rows);
        break;
      }
      case Move::kStart:
        p = {};
        break;
      case Move::kEnd:
        p = end();
        break;
    }
    setCaret(p, select);
  }

  Pos end() const { return {lineCount() - 1, int(lineText(lineCount() - 1).size())}; }

  Pos clamped(Pos p) const {
    // The line is bounded first, as the limit for the column is the length of the line finally
    // chosen.
    p.line = std::min(p.line, lineCount() - 1);
    p.col = std::clamp(p.col, 0, int(lineText(p.line).size()));
    return p;
  }

  // The position `rows` rows below (or above) p, at the column nearest goalX_.
  Pos rowsFrom(Pos p, int rows) {
    const auto l = layout(p.line);
    const QTextLine current = rowOf(*l, p.col);
    // A negative goalX_ means that none is set. Going down from x = 300 over a row that ends at
    // 80, the caret stops at 80 there but returns to 300 on the next long row.
    if (goalX_ < 0) goalX_ = current.cursorToX(p.col);
    Row r{p.line, current.lineNumber()};
    // Both loops end early at the first or last row, so a page move near the end goes as far as it
    // can.
    for (; rows > 0 && nextRow(r); --rows) {
    }
    for (; rows < 0 && prevRow(r); ++rows) {
    }
    return {r.line, layout(r.line)->lineAt(r.row).xToCursor(goalX_)};
  }

  void setCaret(Pos p, bool keepAnchor) {
    caret_ = p;
    if (!keepAnchor) anchor_ = p;
    // Scrolling comes before the report, so the view already shows the caret's row when assistive
    // tools are told.
    ensureVisible(p);
    caretMoved();
  }

  void caretMoved() {
    restartBlink();
    // Finding the caret's offset reads the lines before it up to the limit, so this is done for an
    // active assistive tool alone.
    if (QAccessible::isActive()) {
      QAccessibleTextCursorEvent event(this, memo_->accessibleCaret());
      QAccessible::updateAccessibility(&event);
    }
  }

  void restartBlink() {
    caretShown_ = true;
    // The flash time covers one full cycle of on and off, so 1000 ms toggles the caret every 500.
    // With a flash time of 0 the timer stays off, and the caret, made visible above, is shown
    // steadily.
    const int period = QApplication::cursorFlashTime() / 2;
    if (hasFocus() && !readOnly_ && period > 0)
      blink_.start(period, this);
    else
      blink_.stop();
    viewport()->update();
  }

  // --- Layout ---

  std::shared_ptr<QTextLayout> layout(std::size_t i) const {
    if (const auto it = cache_.find(i); it != cache_.end()) return it->second;
    // All entries go at once, with no record of their use; the lines on screen are rebuilt at the
    // next paint. A caller still holding a layout keeps it alive through its shared pointer.
    if (cache_.size() >= kLayoutCacheSize) cache_.clear();
    auto l = std::make_shared<QTextLayout>(lineText(i), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l->setTextOption(option);
    l->setCacheEnabled(true);
    l->beginLayout();
    qreal y = 0;
    for (QTextLine row = l->createLine(); row.isValid(); row = l->createLine()) {
      // The width comes first, since it decides which text falls on the row and thus its height.
      // The rows are stacked from 0, so their y is relative to the line, as topLineY() and
      // hitTest() expect.
      row.setLineWidth(textWidth_);
      row.setPosition(QPointF(0, y));
      y += row.height();
    }
    l->endLayout();
    cache_.emplace(i, l);
    return l;
  }

  static qreal height(const QTextLayout& l) {
    // An empty line has one empty row too, so there is a last row to ask.
    const QTextLine last = l.lineAt(l.lineCount() - 1);
    return last.y() + last.height();
  }

  static QTextLine rowOf(const QTextLayout& l, int col) {
    const QTextLine row = l.lineForTextPosition(col);
    // A column that the layout finds no row for is treated as lying on the last one.
    return row.isValid() ? row : l.lineAt(l.lineCount() - 1);
  }

  qreal rowHeight(Row r) const { return layout(r.line)->lineAt(r.row).height(); }

  bool nextRow(Row& r) const {
    if (r.row + 1 < layout(r.line)->lineCount()) {
      ++r.row;
    } else if (r.line + 1 < lineCount()) {
      r = {r.line + 1, 0};
    } else {
      // At the last row, r is left as it was, so callers can go on using it after a false result.
      return false;
    }
    return true;
  }

  bool prevRow(Row& r) const {
    if (r.row > 0) {
      --r.row;
    } else if (r.line > 0) {
      --r.line;
      // Going back enters the line above at its last row, which takes laying that line out to know
      // how many rows it has.
      r.row = layout(r.line)->lineCount() - 1;
    } else {
      return false;
    }
    return true;
  }

  Row lastRow() const { return {lineCount() - 1, layout(lineCount() - 1)->lineCount() - 1}; }

  // The margin above the text shows only when the view is at its very top.
  qreal topMargin() const { return top_ == Row{} ? kMargin : 0; }
  // The y of the top line's layout in the viewport.
  qreal topLineY() const { return topMargin() - layout(top_.line)->lineAt(top_.row).y(); }
  // Height for rows below the top margin and above the bottom one.
  qreal rowSpace() const { return viewport()->height() - topMargin() - kMargin; }

  // The first of the rows ending at r that fit into the space.
  Row firstRowFitting(Row r, qreal space) const {
    qreal used = rowHeight(r);
    for (Row prev = r; prevRow(prev);) {
      used += rowHeight(prev);
      // The sum includes prev before the comparison, so r moves up only when prev still fits
      // whole. With rows of 30 and a space of 100, three rows are kept.
      if (used > space) break;
      r = prev;
    }
    return r;
  }

  // Whether all rows, laid out at the current width, fit into the space.
  bool fits(qreal space) const {
    qreal used = 0;
    Row r;
    do {
      used += rowHeight(r);
      // Stopping at the first row too many keeps this to about a screenful of layouts, however
      // long the text is.
      if (used > space) return false;
    } while (nextRow(r));
    return true;
  }

  void setTextWidth(qreal width) {
    // Layouts depend on the width but not on the height, so a resize that changes the height alone
    // keeps them all.
    if (width == textWidth_) return;
    textWidth_ = width;
    cache_.clear();
  }

  // Lays out for the current size: wrap width, scroll bar, scroll limits.
  // Only the rows of about one screen at the start and at the end are laid out.
  void relayout() {
    // Changing the scroll bar's policy below may resize the viewport and call this again from
    // resizeEvent(), in the middle of the calculation.
    if (relayingOut_) return;
    relayingOut_ = true;
    const QRect area = contentsRect();
    setTextWidth(std::max<qreal>(1, area.width() - 2 * kMargin));
    // Without the bar the text may fit; with it, narrower, it fits no better.
    const bool needBar = !fits(area.height() - 2 * kMargin);
    if (needBar) {
      // The bar may not be showing yet, so its width is taken from the size hint.
      const int barWidth = verticalScrollBar()->sizeHint().width();
      setTextWidth(std::max<qreal>(1, area.width() - barWidth - 2 * kMargin));
    }
    setVerticalScrollBarPolicy(needBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A shown view has laid out its viewport beside the bar.
    if (isVisible()) setTextWidth(std::max<qreal>(1, viewport()->width() - 2 * kMargin));
    maxTop_ = {};
    if (needBar) {
      // Scrolled away from the start, the top margin is gone, so one margin is subtracted here
      // where the test for the bar took two.
      maxTop_ = firstRowFitting(lastRow(), area.height() - kMargin);
      // Rows may fit with one margin but not with two: at a height of 100, rows of 95 in all fit
      // into 96 but not into 92. The very top would then cut off the last row, so the limit moves
      // one row down.
      if (maxTop_ == Row{}) nextRow(maxTop_);
    }
    top_.line = std::min(top_.line, lineCount() - 1);
    // The new width may wrap the top line into fewer rows, so a row number from before could be
    // past its end. This must precede the comparison with maxTop_.
    top_.row = std::min(top_.row, layout(top_.line)->lineCount() - 1);
    top_ = std::min(top_, maxTop_);
    syncBar();
    relayingOut_ = false;
    viewport()->update();
  }

  int pageRows() const {
    const qreal space = rowSpace();
    int rows = 0;
    qreal used = 0;
    for (Row r = top_; (used += rowHeight(r)) <= space; ++rows) {
      if (!nextRow(r)) break;
    }
    // This counts whole rows from the top one down and ends with the text; the result is at least
    // 1, so that a page key moves even in a very low viewport.
    return std::max(rows, 1);
  }

  // The bar counts lines: value = top line (past INT_MAX lines it stops short).
  void syncBar() {
    syncingBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::min<std::size_t>(maxTop_.line, INT_MAX)));
    bar->setPageStep(pageRows());
    // setValue() calls scrollContentsBy() when the value changes, which the flag set above turns
    // into a no-op.
    bar->setValue(int(std::min<std::size_t>(top_.line, INT_MAX)));
    syncingBar_ = false;
  }

  void scrollTo(Row r) {
    // The upper limit is applied here for all callers, so they may ask for a row past it.
    top_ = std::min(r, maxTop_);
    syncBar();
    viewport()->update();
  }

  void scrollBy(int rows) {
    Row r = top_;
    // The check against maxTop_ keeps a large step from walking, and laying out, rows beyond the
    // furthest position.
    for (; rows > 0 && r < maxTop_ && nextRow(r); --rows) {
    }
    for (; rows < 0 && prevRow(r); ++rows) {
    }
    scrollTo(r);
  }

  // Scrolls as little as needed to show the row of p whole.
  void ensureVisible(Pos p) {
    const Row target{p.line, rowOf(*layout(p.line), p.col).lineNumber()};
    // A row above the view becomes its top row, which is the shortest way to show it whole.
    if (target < top_) return scrollTo(target);
    const qreal space = rowSpace();
    qreal used = 0;
    for (Row r = top_;;) {
      used += rowHeight(r);
      // Walking down from the top finds the target if it is already visible whole, and then
      // nothing scrolls. The walk ends at the bottom edge, so a distant target costs no layouts in
      // between.
      if (used > space) break;
      if (r == target) return;
      if (!nextRow(r)) break;
    }
    // The target becomes the last row in view. Here too the top margin is left out, as it is
    // hidden once the view has scrolled.
    scrollTo(firstRowFitting(target, viewport()->height() - kMargin));
  }

  // The position nearest to a point of the viewport.
  Pos hitTest(QPointF point) const {
    qreal y = topLineY();
    for (std::size_t i = top_.line;; ++i) {
      const auto l = layout(i);
      // The last line takes points below the text, which also makes sure that the loop ends;
      // points above the first row fall to the top line.
      if (point.y() < y + height(*l) || i + 1 == lineCount()) {
        QTextLine row = l->lineAt(0);
        for (int r = 1; r < l->lineCount() && point.y() >= y + row.y() + row.height(); ++r) row = l->lineAt(r);
        return {i, row.xToCursor(point.x() - kMargin)};
      }
      y += height(*l);
    }
  }

  QRect caretRect() const {
    qreal y = topLineY();
    for (std::size_t i = top_.line; i < caret_.line && y < viewport()->height(); ++i) y += height(*layout(i));
    // A caret line above the view or below its bottom edge has no place on screen; the loop above
    // has not measured the way to it.
    if (caret_.line < top_.line || y >= viewport()->height()) return {};
    const QTextLine row = rowOf(*layout(caret_.line), caret_.col);
    return QRectF(kMargin + row.cursorToX(caret_.col), y + row.y(), 1, row.height()).toAlignedRect();
  }

  // Converts to the editor, then applies an edit there.
  template <typename Edit>
  void editThen(Edit edit) {
    // The editor gets its text, caret and selection from this call, so an edit made before it
    // would work on an empty document.
    memo_->startEditing();
    edit(memo_->editor_);
  }

  MemoView* memo_;
  std::shared_ptr<const MemoLines> lines_;
  // Mutable because const methods such as hitTest() lay lines out as they measure. An entry holds
  // for the current lines, font and textWidth_; whatever changes one of these clears the cache.
  mutable std::unordered_map<std::size_t, std::shared_ptr<QTextLayout>> cache_;
  qreal textWidth_ = 1;
  Row top_;
  // The furthest top row, set by relayout(); top_ is kept at or before it.
  Row maxTop_;
  Pos caret_;
  Pos anchor_;
  qreal goalX_ = -1;  // x kept by Up/Down across shorter rows
  bool readOnly_ = false;
  bool relayingOut_ = false;
  bool syncingBar_ = false;
  bool dragging_ = false;
  bool caretShown_ = true;
  // Wheel movement not yet amounting to a full step, with its sign.
  int wheelDelta_ = 0;
  QPointF mouse_;
  QBasicTimer blink_;
  QBasicTimer autoScroll_;
};

// MemoView and its inner widgets for assistive tools: an editable text named
// as MemoView, holding MemoView's text.
class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  MemoAccessible(QWidget* widget, MemoView* memo) : QAccessibleWidget(widget, QAccessible::EditableText), memo_(memo) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The text interface is a second base class, so the cast has to yield the address of that
    // part; a plain this would point to the wrong one.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return memo_->accessibleText();
    // The inner widgets pass on MemoView's name and description, so a tool hears the same
    // whichever of them has focus.
    if (widget() != memo_) return QAccessible::queryAccessibleInterface(memo_)->text(t);
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Read-only is asked of MemoView, as both inner widgets follow it, while focus belongs to the
    // widget this object stands for.
    s.readOnly = memo_->isReadOnly();
    s.editable = !s.readOnly;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    s.focused = widget()->hasFocus();
    return s;
  }

  // MemoView holds the inner widget that is showing; that one is a leaf.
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
    // There is one selection at most, with index 0. Its ends are put in order, as the caret may
    // lie before the anchor; without a selection both stay 0.
    if (index == 0 && anchor != caret) std::tie(*start, *end) = std::minmax(anchor, caret);
  }
  int selectionCount() const override {
    const auto [anchor, caret] = memo_->accessibleSelection();
    return anchor != caret ? 1 : 0;
  }
  void addSelection(int start, int end) override { memo_->setAccessibleSelection(start, end); }
  void removeSelection(int) override {
    const int caret = memo_->accessibleCaret();
    // Selecting from the caret to itself drops the selection without moving the caret.
    memo_->setAccessibleSelection(caret, caret);
  }
  void setSelection(int, int start, int end) override { memo_->setAccessibleSelection(start, end); }
  int cursorPosition() const override { return memo_->accessibleCaret(); }
  void setCursorPosition(int position) override { memo_->setAccessibleSelection(position, position); }
  QString text(int start, int end) const override { return memo_->accessibleText().mid(start, end - start); }
  int characterCount() const override { return int(memo_->accessibleText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    // The whole text is reported as a single run without attributes.
    return {};
  }

 private:
  MemoView* memo_;
};

namespace {

QAccessibleInterface* memoAccessibleFactory(const QString& key, QObject* object) {
  // Qt asks with the class name and, if nothing comes back, with those of the base classes, which
  // is how the editor arrives here as a QPlainTextEdit.
  if (key == QLatin1String("MemoView")) {
    auto* memo = static_cast<MemoView*>(object);
    return new MemoAccessible(memo, memo);
  }
  if (key == QLatin1String("MemoLazyView") || key == QLatin1String("QPlainTextEdit")) {
    // The parent tells MemoView's own widgets from other plain text edits of the program, which
    // get nullptr and so keep Qt's usual interface.
    if (auto* memo = qobject_cast<MemoView*>(object->parent()))
      return new MemoAccessible(static_cast<QWidget*>(object), memo);
  }
  return nullptr;
}

}  // namespace

MemoView::MemoView(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedLayout(this)),
      editor_(new PlainTextEdit(this)),
      lazy_(new MemoLazyView(this)) {
  // A static initialiser runs once, so further MemoViews do not install the factory again.
  [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(memoAccessibleFactory), true);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(editor_);
  stack_->addWidget(lazy_);
  editor_->setTabChangesFocus(true);
  setFocusPolicy(Qt::StrongFocus);
  showInner(editor_);
}

MemoView::~MemoView() = default;

QString MemoView::text() const {
  if (isLazy()) return lazy_->wholeText(u"\r\n");
  // An unedited text is returned as it was given, with its own line breaks; the document would
  // turn them all into paragraph separators.
  if (givenExact_ && !editor_->document()->isModified()) return givenText_;
  // The raw text keeps non-breaking spaces, which toPlainText() would turn into ordinary ones.
  const QString raw = editor_->document()->toRawText();
  QString out;
  // A break grows from one character to two, and the extra sixteenth covers one break per 16
  // characters; with shorter lines the string grows as needed.
  out.reserve(raw.size() + raw.size() / 16);
  for (const QChar c : raw) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

void MemoView::setText(const QString& text) { setEditorText(text); }

void MemoView::setLines(std::shared_ptr<const MemoLines> lines) {
  const std::size_t n = lines ? lines->count() : 0;
  if (n <= kEditorMaxLines) {
    QString text;
    // Reading stops once the text is too big for the editor. For 2000 lines of 70 characters, 72
    // with their breaks, that comes before the end, as 144000 exceeds 131072, and the source goes
    // to the lazy view. No source counts as 0 lines, so the lazy view is shown with a real one.
    for (std::size_t i = 0; i < n && text.size() <= kEditorMaxChars; ++i) {
      text += lines->line(i);
      text += u"\r\n";
    }
    if (text.size() <= kEditorMaxChars) return setEditorText(text);
  }
  // The editor's old content would otherwise stay in memory unseen, and the given text with it.
  editor_->clear();
  givenText_.clear();
  givenExact_ = false;
  lazy_->setLines(std::move(lines));
  showInner(lazy_);
}

void MemoView::clear() { setEditorText(QString()); }

bool MemoView::isReadOnly() const { return editor_->isReadOnly(); }

void MemoView::setReadOnly(bool readOnly) {
  editor_->setReadOnly(readOnly);
  lazy_->setReadOnly(readOnly);
}

bool MemoView::isLazy() const { return stack_->currentWidget() == lazy_; }

QMenu* MemoView::createStandardContextMenu(const QPoint& pos) {
  if (isLazy()) return lazy_->createContextMenu();
  // The position comes in MemoView's coordinates, while the editor expects those of its viewport.
  return editor_->createStandardContextMenu(editor_->viewport()->mapFrom(this, pos));
}

void MemoView::showInner(QWidget* inner) {
  const QWidget* focus = QApplication::focusWidget();
  // This is found out before the switch, because hiding the widget with focus makes it lose the
  // focus; it is then handed to the new one.
  const bool hadFocus = focus && isAncestorOf(focus);
  setFocusProxy(inner);
  stack_->setCurrentWidget(inner);
  if (hadFocus) inner->setFocus(Qt::OtherFocusReason);
}

void MemoView::setEditorText(const QString& text) {
  lazy_->setLines(nullptr);
  editor_->setPlainText(text);
  // text() takes a clear flag as a sign that givenText_ still holds, so the flag is reset after
  // the text is in.
  editor_->document()->setModified(false);
  givenText_ = text;
  givenExact_ = true;
  showInner(editor_);
}

void MemoView::startEditing() {
  // With the editor already showing there is nothing to convert. Lazy mode implies a source, as
  // setLines() sends a null one to the editor, so lines is used below without a check.
  if (!isLazy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto lines = lazy_->lines();
  // Caret, anchor and top row are copied now, since setLines(nullptr) resets them further down.
  const MemoLazyView::Pos caret = lazy_->caret();
  const MemoLazyView::Pos anchor = lazy_->anchor();
  const MemoLazyView::Row top = lazy_->top();
  QString all;
  qsizetype caretAt = 0;
  qsizetype anchorAt = 0;
  const std::size_t n = lines->count();
  // The loop runs to n inclusive, as the caret may be on the empty line after the final break;
  // that line has an offset but no text to fetch. For "ab" and "cde", a caret at {1, 2} finds "ab"
  // and its break in place and gets 3 + 2 = 5.
  for (std::size_t i = 0; i <= n; ++i) {
    if (i == caret.line) caretAt = all.size() + caret.col;
    if (i == anchor.line) anchorAt = all.size() + anchor.col;
    if (i == n) break;
    all += lines->line(i);
    all += u'\n';
  }
  editor_->setPlainText(all);
  // The document has its own copy by now, so this large one is freed before the rest of the work.
  all = QString();
  editor_->document()->setModified(false);
  givenExact_ = false;
  lazy_->setLines(nullptr);
  showInner(editor_);
  QTextCursor cursor(editor_->document());
  cursor.setPosition(int(anchorAt));
  // Placing the anchor first and dragging the caret from it keeps the direction of the selection,
  // so Shift with an arrow key goes on from the same end.
  cursor.setPosition(int(caretAt), QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
  const QTextBlock topBlock = editor_->document()->findBlockByNumber(int(top.line));
  // The editor's bar counts wrapped rows: a block beginning at row 40 with row 2 on top gives 42.
  // This follows setTextCursor(), which may itself scroll to the caret.
  editor_->verticalScrollBar()->setValue(topBlock.firstLineNumber() + top.row);
  QApplication::restoreOverrideCursor();
}

QString MemoView::accessibleText() const {
  if (isLazy()) return lazy_->wholeText(u"\n", kAccessibleMaxChars);
  QString out;
  const QTextDocument* doc = editor_->document();
  for (QTextBlock b = doc->begin(); b.isValid() && out.size() <= kAccessibleMaxChars; b = b.next()) {
    // One character between blocks matches the document's own positions, so accessibleSelection()
    // can use the cursor's positions as offsets into this text.
    if (b != doc->begin()) out += u'\n';
    out += b.text();
  }
  clip(out, kAccessibleMaxChars);
  return out;
}

int MemoView::accessibleCaret() const { return accessibleSelection().second; }

std::pair<int, int> MemoView::accessibleSelection() const {
  if (isLazy()) {
    return {int(lazy_->offsetOf(lazy_->anchor(), kAccessibleMaxChars)),
            int(lazy_->offsetOf(lazy_->caret(), kAccessibleMaxChars))};
  }
  const QTextCursor c = editor_->textCursor();
  const int limit = int(kAccessibleMaxChars);
  // Positions past the cut text are drawn back to its end; a selection wholly beyond it thus looks
  // empty.
  return {std::min(c.anchor(), limit), std::min(c.position(), limit)};
}

void MemoView::setAccessibleSelection(int anchor, int caret) {
  if (isLazy()) return lazy_->select(lazy_->posAt(anchor), lazy_->posAt(caret));
  QTextCursor c(editor_->document());
  // The count includes the separator that ends the last block, so "abc" has 4 and its last caret
  // position is 3.
  const int last = editor_->document()->characterCount() - 1;
  c.setPosition(std::clamp(anchor, 0, last));
  c.setPosition(std::clamp(caret, 0, last), QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
}

#include "MemoView.moc"
