#include "WordListView.h"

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
