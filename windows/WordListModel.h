// The items of the word list box: a view of the core's headwords.
#pragma once

#include <functional>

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

  // Asked before a headword is read: while it says no, items are blank.
  void setReadable(std::function<bool()> readable) { readable_ = std::move(readable); }

  // Runs `change` on the words and tells the view that every item changed.
  template <typename Change>
  void Reset(Change&& change) {
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  const quillmere::WordList& words_;
  std::function<bool()> readable_;
};

}  // namespace quillmere::windows
