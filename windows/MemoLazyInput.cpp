// MemoLazyView: mouse, wheel, drag and drop, input methods and timers.
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextBoundaryFinder>

#include "MemoLazyView.h"

namespace {

// A mouse selection spanning more lines is not put into the X11 selection.
constexpr std::size_t kMouseSelectionMaxLines = 10000;

}  // namespace

// The caret's line, its cached layout and the composing text are tied together here, so the steps
// keep a fixed order: forget the old composing text, commit, then show the new one.
void MemoLazyView::inputMethodEvent(QInputMethodEvent* e) {
  if (readOnly_) {
    e->ignore();
    return;
  }
  // The cached layout of the caret's line still holds the old composing text. It goes first
  // because replace() may move the caret to another line, after which this entry would no longer
  // be found.
  cache_.erase(caret_.line);
  preedit_.clear();
  if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
    Pos from = anchor_;
    Pos to = caret_;
    if (e->replacementLength() > 0 && from == to) {
      // The replacement range counts from the caret and applies when nothing is selected;
      // otherwise the selection is replaced. With the caret at column 5, a start of -2 and a
      // length of 2 give columns 3 to 5.
      from.col = std::clamp(caret_.col + e->replacementStart(), 0, int(text_.line(caret_.line).size()));
      to.col = std::clamp(from.col + e->replacementLength(), 0, int(text_.line(caret_.line).size()));
    }
    replace(from, to, e->commitString(), true);
  }
  preedit_ = e->preeditString();
  // layout() puts composing text in when it builds a line, so the line the caret is on now has to
  // be built again.
  cache_.erase(caret_.line);
  viewport()->update();
  e->accept();
}

QVariant MemoLazyView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return !readOnly_;
    case Qt::ImCursorRectangle:
      return caretRect().translated(viewport()->pos());
    case Qt::ImCursorPosition:
      return caret_.col;
    case Qt::ImAnchorPosition:
      // ImSurroundingText hands out the caret's line alone, so an anchor in another line has no
      // column there and is reported as no selection.
      return anchor_.line == caret_.line ? anchor_.col : caret_.col;
    case Qt::ImSurroundingText:
      return text_.line(caret_.line);
    case Qt::ImHints:
      return int(Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void MemoLazyView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    dragging_ = true;
    goalX_ = -1;
    setCaret(hitTest(e->position()), e->modifiers() & Qt::ShiftModifier);
  } else if (e->button() == Qt::MiddleButton && !readOnly_) {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
    if (text.isEmpty()) return;
    // Both ends move to the click, so insert() replaces nothing that was selected before.
    anchor_ = caret_ = hitTest(e->position());
    insert(text);
  }
}

void MemoLazyView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  mouse_ = e->position();
  const qreal y = mouse_.y();
  if (y < 0 || y >= viewport()->height()) {
    // Starting a running timer again would put off its next tick with every mouse move.
    if (!autoScroll_.isActive()) autoScroll_.start(50, this);
  } else {
    autoScroll_.stop();
  }
  setCaret(hitTest(mouse_), true);
}

void MemoLazyView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  autoScroll_.stop();
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto [from, to] = std::minmax(anchor_, caret_);
  if (from != to && clipboard->supportsSelection() && to.line - from.line <= kMouseSelectionMaxLines)
    clipboard->setText(selectedText(), QClipboard::Selection);
}

void MemoLazyView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const Pos p = hitTest(e->position());
  const QString text = text_.line(p.line);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(p.col);
  const bool atStart = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
  // In "foo bar", a click at column 4 starts a word and stays at 4, where searching back would
  // give 3; a click at 5 searches back to 4. Both end at 7.
  const qsizetype start = atStart ? p.col : finder.toPreviousBoundary();
  finder.setPosition(p.col);
  const qsizetype end = finder.toNextBoundary();
  anchor_ = {p.line, int(std::max<qsizetype>(start, 0))};
  setCaret({p.line, int(end < 0 ? text.size() : end)}, true);
}

void MemoLazyView::wheelEvent(QWheelEvent* e) {
  wheelDelta_ += e->angleDelta().y();
  // Fine-grained wheels send parts of a step. With 120 to a step, three deltas of 50 make one
  // notch and leave 30 for later.
  const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
  wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
  if (notches != 0) scrollBy(-notches * QApplication::wheelScrollLines());
  e->accept();
}

// Dropped text goes in where it is dropped; a drop without text does nothing.
bool MemoLazyView::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(e);
      if (!readOnly_ && drag->mimeData() && drag->mimeData()->hasText()) drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(e);
      const QString text = !readOnly_ && drop->mimeData() ? drop->mimeData()->text() : QString();
      if (text.isEmpty()) return true;
      anchor_ = caret_ = hitTest(drop->position());
      insert(text);
      drop->acceptProposedAction();
      return true;
    }
    default:
      return QAbstractScrollArea::viewportEvent(e);
  }
}

void MemoLazyView::timerEvent(QTimerEvent* e) {
  if (e->timerId() == blink_.timerId()) {
    caretShown_ = !caretShown_;
    viewport()->update();
  } else if (e->timerId() == autoScroll_.timerId()) {
    // A pointer held still outside the viewport sends no moves, so each tick scrolls one row and
    // selects up to the row now at mouse_.
    scrollBy(mouse_.y() < 0 ? -1 : 1);
    setCaret(hitTest(mouse_), true);
  } else {
    QAbstractScrollArea::timerEvent(e);
  }
}
