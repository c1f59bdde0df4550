#include "WordListModel.h"

#include <climits>

int WordListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(words_.size(), INT_MAX));
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  const std::string_view word = words_[static_cast<std::size_t>(index.row())];
  return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}
