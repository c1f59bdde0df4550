/*
 * Draws a flat list of equally tall rows and works out every position by arithmetic, so a very
 * long list needs no layout for each item. The vertical scroll bar's value is the number of the
 * top row, not a pixel offset; painting, hit testing and selection all derive from it and
 * rowHeight(). The height is measured once and kept until a new layout or a font or style change
 * sets it to 0. The scroll range depends on the row count, the viewport and the row height, so
 * updateGeometries must run when one of them changes.
 */
#include "windows/WordListView.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace quillmere::windows {
WordListView::WordListView(QWidget* parent) : QListView(parent) {
  setUniformItemSizes(true);
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int WordListView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int WordListView::rowHeight() const {
  // Zero means not measured yet. The first row stands for all of them, and the font's height
  // serves while the list is empty. The result is at least 1 because other methods divide by it.
  if (rowHeight_ == 0) {
    QStyleOptionViewItem option;
    const_cast<WordListView*>(this)->initViewItemOption(&option);
    const QModelIndex first = model() && rowCount() > 0 ? model()->index(0, 0, rootIndex()) : QModelIndex();
    rowHeight_ =
        std::max(1, first.isValid() ? itemDelegate()->sizeHint(option, first).height() : option.fontMetrics.height());
  }
  return rowHeight_;
}

int WordListView::firstRow() const { return verticalScrollBar()->value(); }

// Counts whole rows only: 205 pixels at 20 a row give 10. The minimum of 1 keeps paging and
// scrollTo moving in a very low viewport.
int WordListView::visibleRows() const { return std::max(1, viewport()->height() / rowHeight()); }

int WordListView::verticalOffset() const { return firstRow() * rowHeight(); }

QRect WordListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex() || index.row() >= rowCount()) return {};
  // Rows scrolled off get a rectangle outside the viewport: with row 5 at the top and a height of
  // 20, row 3 starts at y = -40.
  return {0, (index.row() - firstRow()) * rowHeight(), viewport()->width(), rowHeight()};
}

QModelIndex WordListView::indexAt(const QPoint& point) const {
  // Division rounds toward zero, so without this test a point just above the viewport would hit
  // the top row.
  if (point.y() < 0 || !model()) return {};
  // With row 100 at the top and a height of 20, y = 45 gives 100 + 2 = 102. Below the last row the
  // index is invalid.
  const qint64 row = firstRow() + point.y() / rowHeight();
  return row < rowCount() ? model()->index(static_cast<int>(row), 0, rootIndex()) : QModelIndex();
}

void WordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.row() >= rowCount()) return;
  const int row = index.row(), rows = visibleRows(), first = firstRow();
  int top = first;
  switch (hint) {
    case EnsureVisible:
      // Scrolls no further than needed: with rows 10 to 14 showing, row 15 makes the top 11, and
      // row 12 changes nothing.
      if (row < first)
        top = row;
      else if (row >= first + rows)
        top = row - rows + 1;
      break;
    case PositionAtTop:
      top = row;
      break;
    case PositionAtBottom:
      top = row - rows + 1;
      break;
    case PositionAtCenter:
      top = row - rows / 2;
      break;
  }
  // The bar keeps the value within its range, so a top below 0 or past the last page needs no
  // check here.
  verticalScrollBar()->setValue(top);
}

void WordListView::doItemsLayout() {
  // The model or its first item may have changed, so the height is measured again.
  rowHeight_ = 0;
  QAbstractItemView::doItemsLayout();  // geometries and a repaint; no per-item layout
}

QModelIndex WordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int count = rowCount();
  if (count == 0) return {};
  const QModelIndex current = currentIndex();
  int row = current.isValid() ? current.row() : 0;
  // With no current row, whichever key is pressed goes to row 0. Otherwise moves stop at the ends,
  // and actions not listed stay on the row.
  if (current.isValid()) switch (action) {
      case MoveUp:
      case MovePrevious:
        row = std::max(0, row - 1);
        break;
      case MoveDown:
      case MoveNext:
        row = std::min(count - 1, row + 1);
        break;
      case MovePageUp:
        row = std::max(0, row - visibleRows());
        break;
      case MovePageDown:
        row = std::min(count - 1, row + visibleRows());
        break;
      case MoveHome:
        row = 0;
        break;
      case MoveEnd:
        row = count - 1;
        break;
      default:
        break;
    }
  return model()->index(row, 0, rootIndex());
}

void WordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
  const int count = rowCount();
  if (count == 0 || !selectionModel()) return;
  const QRect r = rect.normalized();
  // The rectangle is in viewport pixels. Clamping lets a drag beyond the last row select up to
  // that row.
  const int top = std::clamp(firstRow() + r.top() / rowHeight(), 0, count - 1);
  const int bottom = std::clamp(firstRow() + r.bottom() / rowHeight(), 0, count - 1);
  selectionModel()->select(QItemSelection(model()->index(top, 0, rootIndex()), model()->index(bottom, 0, rootIndex())),
                           flags);
}

QRegion WordListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect view = viewport()->rect();
  for (const QItemSelectionRange& range : selection) {
    const int top = std::max(range.top(), firstRow());
    // Takes in one row more than fits whole, the one that may be cut off at the bottom; the
    // intersection with the viewport trims the excess.
    const int bottom = std::min(range.bottom(), firstRow() + visibleRows());
    if (top <= bottom)
      region += QRect(0, (top - firstRow()) * rowHeight(), view.width(), (bottom - top + 1) * rowHeight()) & view;
  }
  return region;
}

void WordListView::updateGeometries() {
  const int rows = visibleRows();
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(rows);
  // The last value puts the final row at the bottom: 1000 rows with 10 visible scroll from 0 to
  // 990.
  verticalScrollBar()->setRange(0, std::max(0, rowCount() - rows));
  QAbstractItemView::updateGeometries();
}

// The distances passed in are counted in rows, not pixels, so the viewport is repainted whole
// rather than shifted.
void WordListView::scrollContentsBy(int, int) { viewport()->update(); }

void WordListView::setPlaceholderText(const QString& text) {
  placeholder_ = text;
  viewport()->update();
}

void WordListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // A placeholder takes the place of the rows, even when there are some.
  if (!placeholder_.isEmpty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, placeholder_);
    return;
  }
  const int count = rowCount();
  if (count == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int h = rowHeight(), first = firstRow();
  // Paints only the rows the exposed area touches: with row 100 at the top and a height of 20,
  // pixels 40 to 99 are rows 102 to 104.
  const int from = std::max(first, first + event->rect().top() / h);
  const int to = std::min(count - 1, first + event->rect().bottom() / h);
  const QModelIndex current = currentIndex();
  for (int row = from; row <= to; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    option.rect = QRect(0, (row - first) * h, viewport()->width(), h);
    // One option serves all the rows, so the flags of the row before must be cleared first.
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    option.palette.setCurrentColorGroup(isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

void WordListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  updateGeometries();
}

void WordListView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // Must come before updateGeometries, which measures the new height through visibleRows().
    rowHeight_ = 0;
    updateGeometries();
  }
  QListView::changeEvent(event);
}

void WordListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
}

void WordListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  updateGeometries();
}

QSize WordListView::viewportSizeHint() const { return QAbstractItemView::viewportSizeHint(); }

}  // namespace quillmere::windows
