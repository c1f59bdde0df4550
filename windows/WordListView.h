// The word list box: a QListView that shows a very long list at once.
#pragma once

#include <QListView>
#include <QString>

// Lays out its items in batches (the layout's batchSize), the first before it
// is painted and the others while the program waits for input, so that a list
// of a million headwords does not hold up the first paint. An item it has not
// laid out yet is laid out, with all before it, when it is scrolled to (for
// example, selected from code or by the keyboard). While it has a placeholder
// text, it shows that text instead of its items.
class WordListView : public QListView {
  Q_OBJECT

 public:
  explicit WordListView(QWidget* parent = nullptr);
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  QString placeholderText() const { return placeholder_; }
  void setPlaceholderText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString placeholder_;
};
