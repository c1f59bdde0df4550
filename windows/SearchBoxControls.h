// The main window's search box and word list as the core's lookups see them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QString>

#include "core/WordList.h"

namespace quillmere::windows::platform {
class LabeledEdit;
class PanelStatusBar;
}  // namespace quillmere::windows::platform

namespace quillmere::windows {

class WordListModel;
class WordListView;

// The search box and the word list's selection, as the lookups see them; the
// match count is panel 1 of the status bar.
//
// The box keeps the bytes of the last headword put into it, so that a
// headword that is not valid UTF-8 still compares equal to itself.
class SearchBoxControls : public LookupControls {
 public:
  SearchBoxControls(platform::LabeledEdit* searchBox, WordListView* wordList, platform::PanelStatusBar* statusBar,
                    WordListModel& model)
      : searchBox_(searchBox), wordList_(wordList), statusBar_(statusBar), model_(model) {}

  std::string SearchText() const override;
  void SetSearchText(std::string_view text) override;
  std::size_t SelectedIndex() const override;
  void Select(std::size_t i) override;
  void ClearMatchCount() override;

  // Whether an item was selected since ForgetSelecting(): a prefix match
  // found a headword.
  void ForgetSelecting() { selected_ = false; }
  bool Selected() const { return selected_; }

 private:
  platform::LabeledEdit* searchBox_;
  WordListView* wordList_;
  platform::PanelStatusBar* statusBar_;
  WordListModel& model_;
  QString shown_;
  std::string bytes_;
  bool selected_ = false;
};

}  // namespace quillmere::windows
