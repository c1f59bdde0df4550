/*
 * Lays out lines of the text only when they are asked for, and works out scrolling, hit tests and
 * caret places from them. Positions on screen are counted in rows, a line and a wrapped row in it,
 * from top_, the first row shown, so nothing needs the height of the whole text. line() fills a
 * cache that the other methods read through; changes of font, width, text or composing text drop
 * the layouts they touch. After a text change setViewport() must run again, as it brings top_ and
 * maxTop_ back into range.
 */
#include "windows/textview/LazyLayout.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QTextDocument>

namespace quillmere::windows::textview {
namespace {

// Laid-out lines kept; far more than a screen holds.
constexpr std::size_t kLayoutCacheSize = 1024;

}  // namespace

LazyLayout::LazyLayout(const EditedText& text) : text_(text) {}

qreal LazyLayout::margin() {
  // Asked once, to match the default margin of a QTextDocument without building one for each call.
  static const qreal m = QTextDocument().documentMargin();
  return m;
}

void LazyLayout::setFont(const QFont& font, QPaintDevice* device) {
  font_ = font;
  device_ = device;
  cache_.clear();
}

void LazyLayout::reset() {
  cache_.clear();
  top_ = maxTop_ = {};
  preedit_.clear();
}

void LazyLayout::textChanged(const EditedText::Change& change) {
  if (change.removed == change.added) {
    for (std::size_t i = change.line; i < change.line + change.added; ++i) cache_.erase(i);
    return;
  }
  std::vector<std::pair<std::size_t, std::shared_ptr<QTextLayout>>> moved;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->first < change.line) {
      ++it;
      continue;
    }
    if (it->first >= change.line + change.removed)
      moved.emplace_back(it->first - change.removed + change.added, std::move(it->second));
    it = cache_.erase(it);
  }
  for (auto& [i, l] : moved) cache_.emplace(i, std::move(l));
}

void LazyLayout::setPreedit(Pos at, const QString& text) {
  // The composing text is built into a layout, so both the line that had it and the one that gets
  // it must be laid out anew.
  cache_.erase(preeditAt_.line);
  preeditAt_ = at;
  preedit_ = text;
  cache_.erase(at.line);
}

std::shared_ptr<QTextLayout> LazyLayout::line(std::size_t i) const {
  if (const auto it = cache_.find(i); it != cache_.end()) return it->second;
  // A full cache is emptied whole. Callers that use a layout across further line() calls must hold
  // the returned pointer.
  if (cache_.size() >= kLayoutCacheSize) cache_.clear();
  auto l = std::make_shared<QTextLayout>(text_.line(i), font_, device_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  l->setTextOption(option);
  l->setCacheEnabled(true);
  if (i == preeditAt_.line && !preedit_.isEmpty()) l->setPreeditArea(preeditAt_.col, preedit_);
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

qreal LazyLayout::height(const QTextLayout& l) {
  const QTextLine last = l.lineAt(l.lineCount() - 1);
  return last.y() + last.height();
}

QTextLine LazyLayout::rowOf(const QTextLayout& l, int col) {
  const QTextLine row = l.lineForTextPosition(col);
  // A column without a row of its own falls to the last row.
  return row.isValid() ? row : l.lineAt(l.lineCount() - 1);
}

LazyLayout::Row LazyLayout::rowOf(Pos p) const { return {p.line, rowOf(*line(p.line), p.col).lineNumber()}; }

qreal LazyLayout::rowHeight(Row r) const { return line(r.line)->lineAt(r.row).height(); }

// Steps to the next row, into the next line if needed. At the last row it returns false and leaves
// r unchanged.
bool LazyLayout::nextRow(Row& r) const {
  if (r.row + 1 < line(r.line)->lineCount()) {
    ++r.row;
  } else if (r.line + 1 < text_.lineCount()) {
    r = {r.line + 1, 0};
  } else {
    return false;
  }
  return true;
}

bool LazyLayout::prevRow(Row& r) const {
  if (r.row > 0) {
    --r.row;
  } else if (r.line > 0) {
    --r.line;
    r.row = line(r.line)->lineCount() - 1;
  } else {
    return false;
  }
  return true;
}

LazyLayout::Row LazyLayout::lastRow() const {
  const std::size_t last = text_.lineCount() - 1;
  return {last, line(last)->lineCount() - 1};
}

// The margin above the text shows only when the view is at its very top.
qreal LazyLayout::topMargin() const { return top_ == Row{} ? margin() : 0; }

// Where the top line's first row would be. It is negative when the view starts inside a wrapped
// line: row 2 of rows 20 high gives -40.
qreal LazyLayout::topLineY() const { return topMargin() - line(top_.line)->lineAt(top_.row).y(); }

// Height for rows below the top margin and above the bottom one.
qreal LazyLayout::rowSpace() const { return viewport_.height() - topMargin() - margin(); }

// The first of the rows ending at r that fit into the space.
LazyLayout::Row LazyLayout::firstRowFitting(Row r, qreal space) const {
  // r itself is kept even if it is higher than the space. With rows of 20 and a space of 90, four
  // rows fit, so the result is three rows above r.
  qreal used = rowHeight(r);
  for (Row prev = r; prevRow(prev);) {
    used += rowHeight(prev);
    if (used > space) break;
    r = prev;
  }
  return r;
}

// Whether all rows, laid out at the current width, fit into the space.
bool LazyLayout::fits(qreal space) const {
  qreal used = 0;
  Row r;
  do {
    used += rowHeight(r);
    // Stops at the first row too many, so a huge text is laid out only for about a screen.
    if (used > space) return false;
  } while (nextRow(r));
  return true;
}

void LazyLayout::setTextWidth(qreal width) {
  width = std::max<qreal>(1, width - 2 * margin());
  // An unchanged width keeps the cache; a new one changes where lines wrap, so all layouts go.
  if (width == textWidth_) return;
  textWidth_ = width;
  cache_.clear();
}

bool LazyLayout::needsBar(QSizeF area) {
  // The width stays set for this area until setViewport() gives the final one.
  setTextWidth(area.width());
  return !fits(area.height() - 2 * margin());
}

void LazyLayout::setViewport(QSizeF size, bool scrollable) {
  viewport_ = size;
  setTextWidth(size.width());
  maxTop_ = {};
  if (scrollable) {
    // Only the bottom margin is taken off, as the top one is not shown once scrolled.
    maxTop_ = firstRowFitting(lastRow(), size.height() - margin());
    // Scrollable means the bar is there: it scrolls at least a row.
    if (maxTop_ == Row{}) nextRow(maxTop_);
  }
  // The line is clamped before its layout is asked for, since the text may have become shorter;
  // then the row, as a wider view has fewer rows to a line.
  top_.line = std::min(top_.line, text_.lineCount() - 1);
  top_.row = std::min(top_.row, line(top_.line)->lineCount() - 1);
  top_ = std::min(top_, maxTop_);
}

void LazyLayout::scrollTo(Row r) { top_ = std::min(r, maxTop_); }

void LazyLayout::scrollBy(int rows) {
  Row r = top_;
  for (; rows > 0 && r < maxTop_ && nextRow(r); --rows) {
  }
  for (; rows < 0 && prevRow(r); ++rows) {
  }
  scrollTo(r);
}

void LazyLayout::ensureVisible(Pos p) {
  const Row target = rowOf(p);
  // A row above the view becomes the top row. One below is made the last that fits, and one
  // already in view scrolls nothing.
  if (target < top_) return scrollTo(target);
  const qreal space = rowSpace();
  qreal used = 0;
  for (Row r = top_;;) {
    used += rowHeight(r);
    if (used > space) break;
    if (r == target) return;
    if (!nextRow(r)) break;
  }
  scrollTo(firstRowFitting(target, viewport_.height() - margin()));
}

int LazyLayout::pageRows() const {
  const qreal space = rowSpace();
  int rows = 0;
  qreal used = 0;
  for (Row r = top_; (used += rowHeight(r)) <= space; ++rows) {
    if (!nextRow(r)) break;
  }
  // At least one, so a page move still moves when a row is higher than the view.
  return std::max(rows, 1);
}

LazyLayout::Pos LazyLayout::hitTest(QPointF point) const {
  qreal y = topLineY();
  for (std::size_t i = top_.line;; ++i) {
    const auto l = line(i);
    // A point below the text takes the last line. One above the viewport can hit a hidden row of
    // the top line, as y may start negative.
    if (point.y() < y + height(*l) || i + 1 == text_.lineCount()) {
      QTextLine row = l->lineAt(0);
      for (int r = 1; r < l->lineCount() && point.y() >= y + row.y() + row.height(); ++r) row = l->lineAt(r);
      return {i, row.xToCursor(point.x() - margin())};
    }
    y += height(*l);
  }
}

QRectF LazyLayout::caretRect(Pos p) const {
  qreal y = topLineY();
  // Stops at the bottom of the viewport, so a caret far below does not lay out all lines between;
  // it gets an empty rectangle.
  for (std::size_t i = top_.line; i < p.line && y < viewport_.height(); ++i) y += height(*line(i));
  if (p.line < top_.line || y >= viewport_.height()) return {};
  const QTextLine row = rowOf(*line(p.line), p.col);
  return {margin() + row.cursorToX(p.col), y + row.y(), 1, row.height()};
}

}  // namespace quillmere::windows::textview
