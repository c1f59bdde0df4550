/*
 * Lets the core's lookups read and set the search box, the word list's selection and the match
 * count. The last headword put into the box is kept both as bytes and as shown, so SearchText()
 * can tell whether the box still holds it.
 */
#include "windows/SearchBoxControls.h"

#include <QItemSelectionModel>

#include "windows/WordListModel.h"
#include "windows/WordListView.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/Utf8Text.h"

namespace quillmere::windows {

using platform::FromBytes;
using platform::ToBytes;

std::string SearchBoxControls::SearchText() const {
  const QString text = searchBox_->text();
  // Once the user edits the box, the kept bytes no longer apply and the text itself is converted.
  return text == shown_ ? bytes_ : ToBytes(text);
}

void SearchBoxControls::SetSearchText(std::string_view text) {
  // Both are set before the box changes, so a SearchText() call made during setText() already gets
  // the new bytes.
  shown_ = FromBytes(text);
  bytes_ = text;
  if (searchBox_->text() != shown_) searchBox_->setText(shown_);
  searchBox_->end(false);
}

std::size_t SearchBoxControls::SelectedIndex() const {
  const QModelIndexList rows = wordList_->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? kNone : static_cast<std::size_t>(rows.first().row());
}

void SearchBoxControls::Select(std::size_t i) {
  selected_ = true;
  const QModelIndex index = model_.index(static_cast<int>(i));
  wordList_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  wordList_->scrollTo(index);
}

void SearchBoxControls::ClearMatchCount() { statusBar_->setPanelText(1, QString()); }

}  // namespace quillmere::windows
