// The search box and list selection of a window, as plain values.
#pragma once

#include <string>
#include <vector>

#include "core/WordList.h"

namespace quillmere::testing {

struct FakeControls : LookupControls {
  std::string text;
  std::size_t caret = 0;
  std::size_t selected = kNone;
  std::string matchCount = "Total Match Found: 3";
  std::vector<std::size_t> selects;  // every Select() call, which scrolls

  std::string SearchText() const override { return text; }
  void SetSearchText(std::string_view t) override {
    text = t;
    caret = text.size();
  }
  std::size_t SelectedIndex() const override { return selected; }
  void Select(std::size_t i) override {
    selected = i;
    selects.push_back(i);
  }
  void ClearMatchCount() override { matchCount.clear(); }
};

}  // namespace quillmere::testing
