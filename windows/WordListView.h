// The word list box: a QListView that shows a very long list at once.
#pragma once

#include <QListView>
#include <QString>

namespace quillmere::windows {
// A list of rows of one height, laid out by arithmetic: nothing is kept per
// item, so a list of a million headwords costs no layout time and no memory
// beyond its model, and any row can be scrolled to at once. It scrolls by
// whole rows. While it has a placeholder text, it shows that text instead of
// its items.
class WordListView : public QListView {
  Q_OBJECT

 public:
  explicit WordListView(QWidget* parent = nullptr);

  QRect visualRect(const QModelIndex& index) const override;
  QModelIndex indexAt(const QPoint& point) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void doItemsLayout() override;

  QString placeholderText() const { return placeholder_; }
  void setPlaceholderText(const QString& text);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  QSize viewportSizeHint() const override;

 private:
  int rowCount() const;
  int rowHeight() const;
  int firstRow() const;
  int visibleRows() const;  // whole rows that fit
  QString placeholder_;
  mutable int rowHeight_ = 0;  // 0: measure again
};

}  // namespace quillmere::windows
