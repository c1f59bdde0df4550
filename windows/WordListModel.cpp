/*
 * Answers a view's requests for the row count and text straight from the word list.
 */
#include "windows/WordListModel.h"

#include <climits>

#include "windows/platform/Utf8Text.h"

namespace quillmere::windows {

using platform::FromBytes;
int WordListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Qt counts rows in int, so a longer list is cut off at INT_MAX.
  return static_cast<int>(std::min<std::size_t>(words_.size(), INT_MAX));
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  // With no check set, words count as readable.
  if (readable_ && !readable_()) return {};
  return FromBytes(words_[static_cast<std::size_t>(index.row())]);
}

}  // namespace quillmere::windows
