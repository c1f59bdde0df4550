#include "WordListView.h"

#include <QPainter>

WordListView::WordListView(QWidget* parent) : QListView(parent) { setLayoutMode(Batched); }

void WordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // An item not laid out yet has no rectangle: finish the layout at once.
  if (index.isValid() && layoutMode() == Batched && !visualRect(index).isValid()) {
    setLayoutMode(SinglePass);
    doItemsLayout();
    setLayoutMode(Batched);
  }
  QListView::scrollTo(index, hint);
}

void WordListView::setPlaceholderText(const QString& text) {
  placeholder_ = text;
  viewport()->update();
}

void WordListView::paintEvent(QPaintEvent* event) {
  if (placeholder_.isEmpty()) {
    QListView::paintEvent(event);
    return;
  }
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(viewport()->rect(), Qt::AlignCenter, placeholder_);
}
