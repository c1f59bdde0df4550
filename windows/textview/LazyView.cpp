/*
 * Keeps a LazyLayout, the vertical scroll bar and the viewport in step, and paints the lines that
 * are on screen. A change of text, font or size goes through relayout(), which decides the bar,
 * and then fitViewport(), which gives the layout its size; scrolling skips both and moves the
 * layout's top row. syncBar() copies the layout's state to the bar, and scrollContentsBy() carries
 * the bar's movement back to the layout. The flags relayingOut_ and syncingBar_ stop these steps
 * from answering the events they cause themselves.
 */
#include "windows/textview/LazyView.h"

#include <algorithm>
#include <climits>

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace quillmere::windows::textview {
LazyView::LazyView(const EditedText& text, QWidget* parent) : QAbstractScrollArea(parent), text_(text), layout_(text) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAcceptDrops(true);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  setContextMenuPolicy(Qt::CustomContextMenu);
  layout_.setFont(font(), viewport());
}

void LazyView::reset() {
  layout_.reset();
  caret_ = anchor_ = {};
  relayout();
}

// Reads only the text's last change, so it has to run after each edit and before the next one; a
// change passed over would leave stale layouts in the cache.
void LazyView::textChanged() {
  layout_.textChanged(text_.lastChange());
  relayout();
}

void LazyView::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
  setAcceptDrops(!readOnly);
  viewport()->update();
}

void LazyView::setSelection(Pos anchor, Pos caret) {
  anchor_ = anchor;
  caret_ = caret;
  viewport()->update();
  emit caretMoved();
}

void LazyView::setPreedit(const QString& text) {
  layout_.setPreedit(caret_, text);
  viewport()->update();
}

void LazyView::setCaretShown(bool shown) {
  caretShown_ = shown;
  viewport()->update();
}

void LazyView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    layout_.setFont(font(), viewport());
    relayout();
  } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange) {
    viewport()->update();
  }
}

void LazyView::resizeEvent(QResizeEvent*) { relayout(); }

// QAbstractScrollArea resizes the viewport for its own resize and for the
// bar shown or hidden, and hands that to resizeEvent(). The bar is decided
// again only when the contents area changed, so the bar's own resize never
// decides it anew.
bool LazyView::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Resize) {
    if (relayingOut_) return false;
    if (contentsRect().size() != decidedFor_)
      relayout();
    else
      fitViewport();
    return false;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// Switching the policy can resize the viewport at once, which comes back through viewportEvent().
// The flag makes that resize ignored, and fitViewport() then lays out once, at the final size.
void LazyView::relayout() {
  if (relayingOut_) return;
  relayingOut_ = true;
  decidedFor_ = contentsRect().size();
  barShown_ = layout_.needsBar(decidedFor_);
  setVerticalScrollBarPolicy(barShown_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  relayingOut_ = false;
  fitViewport();
}

void LazyView::fitViewport() {
  // A hidden view has not laid out its viewport beside the bar yet.
  QSizeF size = viewport()->size();
  if (!isVisible()) {
    size = contentsRect().size();
    if (barShown_) size.rwidth() -= verticalScrollBar()->sizeHint().width();
  }
  layout_.setViewport(size, barShown_);
  syncBar();
  viewport()->update();
}

void LazyView::scrollContentsBy(int, int) {
  if (syncingBar_) return;
  const QScrollBar* bar = verticalScrollBar();
  layout_.scrollTo(bar->value() >= bar->maximum() ? layout_.maxTop() : Row{std::size_t(bar->value()), 0});
  viewport()->update();
}

// The bar counts lines: value = top line (past INT_MAX lines it stops short).
void LazyView::syncBar() {
  // Setting the range or value can call scrollContentsBy(), which would put the top back to the
  // first row of its line and lose a position between rows.
  syncingBar_ = true;
  QScrollBar* bar = verticalScrollBar();
  // The range goes first because setValue() clamps to it.
  bar->setRange(0, int(std::min<std::size_t>(layout_.maxTop().line, INT_MAX)));
  bar->setPageStep(layout_.pageRows());
  bar->setValue(int(std::min<std::size_t>(layout_.top().line, INT_MAX)));
  syncingBar_ = false;
}

void LazyView::scrollTo(Row r) {
  layout_.scrollTo(r);
  syncBar();
  viewport()->update();
}

void LazyView::scrollBy(int rows) {
  layout_.scrollBy(rows);
  syncBar();
  viewport()->update();
}

void LazyView::ensureVisible(Pos p) {
  layout_.ensureVisible(p);
  syncBar();
  viewport()->update();
}

QRect LazyView::caretRect(Pos p) const { return layout_.caretRect(p).toAlignedRect(); }

void LazyView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette pal = palette();
  painter.setPen(pal.color(QPalette::Text));
  const auto [from, to] = std::minmax(anchor_, caret_);
  QTextLayout::FormatRange selection;
  selection.format.setBackground(pal.brush(QPalette::Highlight));
  selection.format.setForeground(pal.brush(QPalette::HighlightedText));
  const bool drawCaret = caretShown_ && hasFocus() && !readOnly_;
  const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
  const QString& preedit = layout_.preedit();
  qreal y = layout_.topLineY();
  for (std::size_t i = layout_.top().line; i < text_.lineCount() && y < viewport()->height(); ++i) {
    const auto l = layout_.line(i);
    QList<QTextLayout::FormatRange> ranges;
    if (from != to && from.line <= i && i <= to.line) {
      selection.start = i == from.line ? from.col : 0;
      // Past the end: the line break is selected too.
      const int end = i == to.line ? to.col : int(l->text().size()) + 1;
      selection.length = end - selection.start;
      if (selection.length > 0) ranges.append(selection);
    }
    const QPointF origin(LazyLayout::margin(), y);
    l->draw(&painter, origin, ranges);
    if (drawCaret && i == caret_.line) {
      // Composed text sits in the layout at the caret but is not in the text itself, so the caret
      // is drawn behind it: column 4 with 3 composed characters is drawn at 7.
      const int col = caret_.col + (preedit.isEmpty() ? 0 : int(l->preeditAreaText().size()));
      l->drawCursor(&painter, origin, col, caretWidth);
    }
    y += LazyLayout::height(*l);
  }
}

QVariant LazyView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return !readOnly_;
    case Qt::ImCursorRectangle:
      // caretRect() is in viewport coordinates; the query is answered in this widget's.
      return caretRect(caret_).translated(viewport()->pos());
    case Qt::ImCursorPosition:
      return caret_.col;
    case Qt::ImAnchorPosition:
      // The surrounding text is the caret's line alone, so an anchor in another line has no column
      // in it. The caret's column is given instead, which reads as no selection.
      return anchor_.line == caret_.line ? anchor_.col : caret_.col;
    case Qt::ImSurroundingText:
      return text_.line(caret_.line);
    case Qt::ImHints:
      return int(Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

}  // namespace quillmere::windows::textview
