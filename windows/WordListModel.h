// The items of the word list box: a view of the core's headwords.
#pragma once

#include <QAbstractListModel>

#include "core/WordList.h"

namespace quillmere::windows {
// Presents a WordList to a list view, converting a headword to text only when
// the view asks for it, which a view with uniform item sizes does for the rows
// on screen.
class WordListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit WordListModel(const quillmere::WordList& words, QObject* parent = nullptr)
      : QAbstractListModel(parent), words_(words) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Runs `change` on the words and tells the view that every item changed.
  template <typename Change>
  void Reset(Change&& change) {
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  const quillmere::WordList& words_;
};

}  // namespace quillmere::windows
