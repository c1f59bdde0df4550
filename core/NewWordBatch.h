// Collecting new entries and committing them to the dictionary.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Commit.h"
#include "core/EntryLine.h"
#include "core/EntryList.h"
#include "core/EntryOrder.h"

namespace quillmere {

// The words being added: `NewWordList` is `base` followed by `added`.
struct NewWordBatch {
  bool open = false;
  EntryList base;
  std::vector<std::string> added;
  std::int32_t AddedCount = 0;
};

// Opens the batch on a copy of `dataList` with no additions.
void StartNewWordBatch(NewWordBatch& batch, const EntryList& dataList);

struct AddResult {
  bool added;
  std::string text;  // to show the user
};

// Adds one entry line made of the three inputs. An empty input adds nothing
// ("Please fill every fields."), nor does a word holding '[', whose headword
// could not be found again. A line break in an input (CR LF, CR or LF) is
// stored as one space, so the entry stays one line of the file.
AddResult AddNewWord(NewWordBatch& batch, std::string_view word, std::string_view pronunciation,
                     std::string_view description);

// Writes the batch's additions into `dataFileName` with CommitToDataFile:
// sorted together with the file's current lines, which are the batch's own
// lines unless another program changed the file since they were read. Then
// puts what was written in place of `dataList` and runs `loadWordList`. A
// failure passes through with `dataList` unchanged; the batch then stays open
// with its additions, and the commit may be tried again. When the file holds
// far fewer lines than the batch's (FarFewerLines), `confirmShrink` is asked
// first (see CommitOptions); when it says no, nothing is written or changed
// and the result says `cancelled`. The result's `written` is empty: its lines
// are in `dataList`.
CommitResult CommitNewWords(NewWordBatch& batch, EntryList& dataList, const std::string& dataFileName,
                            const std::function<void()>& loadWordList, const ShrinkQuestion& confirmShrink = {});

// Closes the batch and releases its lines. AddedCount keeps its value.
void DiscardNewWordBatch(NewWordBatch& batch);

}  // namespace quillmere
