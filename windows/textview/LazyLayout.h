// The layout of an EditedText in a viewport: lines wrapped at word boundaries
// (or anywhere) to the viewport's width, with QTextDocument's default margin
// around the text, and the rows shown from a top row down.
//
// Only lines that are asked for are laid out, each by a QTextLayout kept in a
// small cache, so neither showing nor editing a text of millions of lines
// costs more than a screenful. Edits keep the layouts of the lines they did
// not touch. The top row scrolls between the first row and maxTop(), the
// first row of the last screenful.
//
// The vertical scroll bar is decided from the whole contents area, as if no
// bar were shown (needsBar), and only then is the text laid out in the
// viewport beside it (setViewport): the bar's own width never feeds back into
// the decision, so showing or hiding it cannot show or hide it again.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include "windows/textview/EditedText.h"

class QPaintDevice;

namespace quillmere::windows::textview {
class LazyLayout {
 public:
  using Pos = EditedText::Pos;
  // A row of the wrapped text: a row of a line's layout.
  struct Row {
    std::size_t line = 0;
    int row = 0;
    auto operator<=>(const Row&) const = default;
  };

  explicit LazyLayout(const EditedText& text);

  // Space around the text, as in a QPlainTextEdit.
  static qreal margin();

  // Lays out in this font for this device; forgets every layout.
  void setFont(const QFont& font, QPaintDevice* device);
  // Forgets every layout and rests at the top: the text was replaced.
  void reset();
  // Forgets the layouts of the lines the text's last change touched, and
  // moves those of the lines after it.
  void textChanged(const EditedText::Change& change);
  // Text an input method is composing at `at`, shown in that line's layout.
  void setPreedit(Pos at, const QString& text);
  const QString& preedit() const { return preedit_; }

  // Whether the text needs a scroll bar in a contents area of this size:
  // whether its rows, wrapped at the area's whole width, overflow its height.
  bool needsBar(QSizeF area);
  // Lays out for a viewport of this size; `scrollable`: the bar is shown.
  void setViewport(QSizeF size, bool scrollable);
  QSizeF viewport() const { return viewport_; }

  // Line i laid out, from the cache when it is there.
  std::shared_ptr<QTextLayout> line(std::size_t i) const;
  // The height of a laid-out line.
  static qreal height(const QTextLayout& l);
  // The row of a column; past the end, the last row.
  static QTextLine rowOf(const QTextLayout& l, int col);
  Row rowOf(Pos p) const;
  bool nextRow(Row& r) const;
  bool prevRow(Row& r) const;

  Row top() const { return top_; }
  Row maxTop() const { return maxTop_; }
  // Scrolls to r, kept within the first row and maxTop().
  void scrollTo(Row r);
  void scrollBy(int rows);
  // Scrolls as little as needed to show the row of p whole.
  void ensureVisible(Pos p);
  // The rows that fit below the top row: at least 1.
  int pageRows() const;
  // The y of the top line's layout in the viewport.
  qreal topLineY() const;

  // The position nearest to a point of the viewport.
  Pos hitTest(QPointF point) const;
  // The caret's rectangle at p in the viewport; empty when p is not on screen.
  QRectF caretRect(Pos p) const;

 private:
  qreal rowHeight(Row r) const;
  Row lastRow() const;
  qreal topMargin() const;
  qreal rowSpace() const;
  Row firstRowFitting(Row r, qreal space) const;
  bool fits(qreal space) const;
  void setTextWidth(qreal width);

  const EditedText& text_;
  QFont font_;
  QPaintDevice* device_ = nullptr;
  mutable std::unordered_map<std::size_t, std::shared_ptr<QTextLayout>> cache_;
  qreal textWidth_ = 1;
  QSizeF viewport_;
  Row top_;
  Row maxTop_;
  Pos preeditAt_;
  QString preedit_;
};

}  // namespace quillmere::windows::textview
