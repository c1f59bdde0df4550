/*
 * Lays out, scrolls, paints and hit-tests wrapped text line by line, so that the work stays near
 * the part on screen. layout() builds a line's rows on demand into a cache that the other methods
 * measure from; changes of font, width or text drop stale entries. relayout() settles the wrap
 * width, the need for a scroll bar and the furthest scroll position, then brings the top row
 * within it. scrollTo() changes the top row and updates the bar with it, and painting and
 * hit-testing both walk down from that row.
 */
#include "MemoLazyView.h"

#include <algorithm>
#include <climits>

#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>

namespace {

// Laid-out lines kept; far more than a screen holds.
constexpr std::size_t kLayoutCacheSize = 1024;

// Space around the text, as in a QPlainTextEdit.
qreal margin() {
  // Building a document just to read a number is wasteful, so the margin is taken once, on the
  // first call.
  static const qreal m = QTextDocument().documentMargin();
  return m;
}

}  // namespace

MemoLazyView::MemoLazyView(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAcceptDrops(true);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(pos));
  });
}

void MemoLazyView::setLines(std::shared_ptr<const MemoLines> lines) {
  text_ = MemoText(std::move(lines));
  // The cache is keyed by line number, so entries of the old text would pass for lines of the new
  // one; the caret and the top row could likewise lie past its end.
  cache_.clear();
  top_ = {};
  caret_ = anchor_ = {};
  preedit_.clear();
  goalX_ = -1;
  relayout();
}

void MemoLazyView::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
  setAcceptDrops(!readOnly);
  restartBlink();
}

void MemoLazyView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    // Font and style alter the measured rows, while the colours below matter to painting alone and
    // leave the layouts valid.
    cache_.clear();
    relayout();
  } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange) {
    viewport()->update();
  }
}

void MemoLazyView::resizeEvent(QResizeEvent*) { relayout(); }

void MemoLazyView::scrollContentsBy(int, int) {
  // syncBar() sets the bar from top_; taking the value back here would lose the row within the
  // line, turning {7, 3} into {7, 0}.
  if (syncingBar_) return;
  const QScrollBar* bar = verticalScrollBar();
  // maxTop_ may be a row inside a wrapped line, which the bar's value cannot express, so the bar's
  // end stands for it.
  top_ = bar->value() >= bar->maximum() ? maxTop_ : Row{std::size_t(bar->value()), 0};
  viewport()->update();
}

void MemoLazyView::paintEvent(QPaintEvent*) {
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
  for (std::size_t i = top_.line; i < text_.lineCount() && y < viewport()->height(); ++i) {
    const auto l = layout(i);
    QList<QTextLayout::FormatRange> ranges;
    if (from != to && from.line <= i && i <= to.line) {
      selection.start = i == from.line ? from.col : 0;
      // Past the end: the line break is selected too.
      const int end = i == to.line ? to.col : int(l->text().size()) + 1;
      // A selection from column 2 of a 5-character line into the next line gives 6 - 2 = 4: three
      // characters and the line break.
      selection.length = end - selection.start;
      if (selection.length > 0) ranges.append(selection);
    }
    const QPointF origin(margin(), y);
    l->draw(&painter, origin, ranges);
    if (drawCaret && i == caret_.line) {
      // The layout's positions count the composing text, so a caret at column 5 with 3 characters
      // being composed is drawn at 8.
      const int col = caret_.col + (preedit_.isEmpty() ? 0 : int(l->preeditAreaText().size()));
      l->drawCursor(&painter, origin, col, caretWidth);
    }
    y += height(*l);
  }
}

std::shared_ptr<QTextLayout> MemoLazyView::layout(std::size_t i) const {
  if (const auto it = cache_.find(i); it != cache_.end()) return it->second;
  // Callers hold the layout by shared pointer, so emptying the cache does not pull it away from
  // them.
  if (cache_.size() >= kLayoutCacheSize) cache_.clear();
  auto l = std::make_shared<QTextLayout>(text_.line(i), font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  l->setTextOption(option);
  l->setCacheEnabled(true);
  if (i == caret_.line && !preedit_.isEmpty()) l->setPreeditArea(caret_.col, preedit_);
  l->beginLayout();
  qreal y = 0;
  for (QTextLine row = l->createLine(); row.isValid(); row = l->createLine()) {
    row.setLineWidth(textWidth_);
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  l->endLayout();
  cache_.emplace(i, l);
  return l;
}

void MemoLazyView::textChanged(std::size_t line, bool countChanged) {
  if (countChanged) {
    std::erase_if(cache_, [line](const auto& entry) { return entry.first >= line; });
  } else {
    cache_.erase(line);
  }
  relayout();
}

qreal MemoLazyView::height(const QTextLayout& l) {
  const QTextLine last = l.lineAt(l.lineCount() - 1);
  return last.y() + last.height();
}

QTextLine MemoLazyView::rowOf(const QTextLayout& l, int col) {
  const QTextLine row = l.lineForTextPosition(col);
  return row.isValid() ? row : l.lineAt(l.lineCount() - 1);
}

qreal MemoLazyView::rowHeight(Row r) const { return layout(r.line)->lineAt(r.row).height(); }

bool MemoLazyView::nextRow(Row& r) const {
  if (r.row + 1 < layout(r.line)->lineCount()) {
    ++r.row;
  } else if (r.line + 1 < text_.lineCount()) {
    r = {r.line + 1, 0};
  } else {
    return false;
  }
  return true;
}

bool MemoLazyView::prevRow(Row& r) const {
  if (r.row > 0) {
    --r.row;
  } else if (r.line > 0) {
    --r.line;
    r.row = layout(r.line)->lineCount() - 1;
  } else {
    return false;
  }
  return true;
}

MemoLazyView::Row MemoLazyView::lastRow() const {
  const std::size_t last = text_.lineCount() - 1;
  return {last, layout(last)->lineCount() - 1};
}

// The margin above the text shows only when the view is at its very top.
qreal MemoLazyView::topMargin() const { return top_ == Row{} ? margin() : 0; }

// The y of the top line's layout in the viewport.
qreal MemoLazyView::topLineY() const { return topMargin() - layout(top_.line)->lineAt(top_.row).y(); }

// Height for rows below the top margin and above the bottom one.
qreal MemoLazyView::rowSpace() const { return viewport()->height() - topMargin() - margin(); }

// The first of the rows ending at r that fit into the space.
MemoLazyView::Row MemoLazyView::firstRowFitting(Row r, qreal space) const {
  // Row r is taken even if it is taller than the space, so there is a result in any case. With
  // rows of 30 and a space of 100, r and the two above it fit, as a fourth makes 120.
  qreal used = rowHeight(r);
  for (Row prev = r; prevRow(prev);) {
    used += rowHeight(prev);
    if (used > space) break;
    r = prev;
  }
  return r;
}

// Whether all rows, laid out at the current width, fit into the space.
bool MemoLazyView::fits(qreal space) const {
  qreal used = 0;
  Row r;
  do {
    used += rowHeight(r);
    if (used > space) return false;
  } while (nextRow(r));
  return true;
}

void MemoLazyView::setTextWidth(qreal width) {
  if (width == textWidth_) return;
  textWidth_ = width;
  cache_.clear();
}

// Lays out for the current size: wrap width, scroll bar, scroll limits.
// Only the rows of about one screen at the start and at the end are laid out.
void MemoLazyView::relayout() {
  // Switching the scroll bar can resize the viewport, which leads back here through resizeEvent().
  if (relayingOut_) return;
  relayingOut_ = true;
  const QRect area = contentsRect();
  setTextWidth(std::max<qreal>(1, area.width() - 2 * margin()));
  // Without the bar the text may fit; with it, narrower, it fits no better.
  const bool needBar = !fits(area.height() - 2 * margin());
  if (needBar) {
    const int barWidth = verticalScrollBar()->sizeHint().width();
    setTextWidth(std::max<qreal>(1, area.width() - barWidth - 2 * margin()));
  }
  setVerticalScrollBarPolicy(needBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // A shown view has laid out its viewport beside the bar.
  if (isVisible()) setTextWidth(std::max<qreal>(1, viewport()->width() - 2 * margin()));
  maxTop_ = {};
  if (needBar) {
    maxTop_ = firstRowFitting(lastRow(), area.height() - margin());
    // The space above leaves out the top margin, which does show at the first row. At a height of
    // 100 and a margin of 4, rows of 95 in all fit into 96 but not into 92, so the furthest
    // position has to be one row on.
    if (maxTop_ == Row{}) nextRow(maxTop_);
  }
  top_.line = std::min(top_.line, text_.lineCount() - 1);
  // The line is bounded first, as layout() needs an existing one; at a new width it may have fewer
  // rows than before.
  top_.row = std::min(top_.row, layout(top_.line)->lineCount() - 1);
  top_ = std::min(top_, maxTop_);
  syncBar();
  relayingOut_ = false;
  viewport()->update();
}

int MemoLazyView::pageRows() const {
  const qreal space = rowSpace();
  int rows = 0;
  qreal used = 0;
  for (Row r = top_; (used += rowHeight(r)) <= space; ++rows) {
    if (!nextRow(r)) break;
  }
  // At least one, so that paging still moves in a viewport lower than a row.
  return std::max(rows, 1);
}

// The bar counts lines: value = top line (past INT_MAX lines it stops short).
void MemoLazyView::syncBar() {
  syncingBar_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, int(std::min<std::size_t>(maxTop_.line, INT_MAX)));
  bar->setPageStep(pageRows());
  bar->setValue(int(std::min<std::size_t>(top_.line, INT_MAX)));
  syncingBar_ = false;
}

void MemoLazyView::scrollTo(Row r) {
  top_ = std::min(r, maxTop_);
  syncBar();
  viewport()->update();
}

void MemoLazyView::scrollBy(int rows) {
  Row r = top_;
  for (; rows > 0 && r < maxTop_ && nextRow(r); --rows) {
  }
  for (; rows < 0 && prevRow(r); ++rows) {
  }
  scrollTo(r);
}

// Scrolls as little as needed to show the row of p whole.
void MemoLazyView::ensureVisible(Pos p) {
  const Row target{p.line, rowOf(*layout(p.line), p.col).lineNumber()};
  if (target < top_) return scrollTo(target);
  const qreal space = rowSpace();
  qreal used = 0;
  for (Row r = top_;;) {
    used += rowHeight(r);
    if (used > space) break;
    if (r == target) return;
    if (!nextRow(r)) break;
  }
  // The target is below the view and becomes its last whole row.
  scrollTo(firstRowFitting(target, viewport()->height() - margin()));
}

// The position nearest to a point of the viewport.
MemoLazyView::Pos MemoLazyView::hitTest(QPointF point) const {
  qreal y = topLineY();
  for (std::size_t i = top_.line;; ++i) {
    const auto l = layout(i);
    if (point.y() < y + height(*l) || i + 1 == text_.lineCount()) {
      QTextLine row = l->lineAt(0);
      for (int r = 1; r < l->lineCount() && point.y() >= y + row.y() + row.height(); ++r) row = l->lineAt(r);
      return {i, row.xToCursor(point.x() - margin())};
    }
    y += height(*l);
  }
}

QRect MemoLazyView::caretRect() const {
  qreal y = topLineY();
  for (std::size_t i = top_.line; i < caret_.line && y < viewport()->height(); ++i) y += height(*layout(i));
  // The loop above stops at the bottom edge, so a caret far below costs no layouts and gets an
  // empty rectangle.
  if (caret_.line < top_.line || y >= viewport()->height()) return {};
  const QTextLine row = rowOf(*layout(caret_.line), caret_.col);
  return QRectF(margin() + row.cursorToX(caret_.col), y + row.y(), 1, row.height()).toAlignedRect();
}
