/*
 * Gathers new entry lines in memory and hands them to CommitToDataFile in one go. A batch starts
 * from a copy of the caller's list, and additions wait in `added` until a commit succeeds. What
 * was written then becomes the new base, so more words can follow in the same batch. None of these
 * functions checks `open`; that is left to the caller.
 */
#include "core/NewWordBatch.h"

#include "core/Commit.h"

namespace quillmere {
namespace {

constexpr std::string_view kFillEveryField = "Please fill every fields.";
constexpr std::string_view kBracketInWord = "The Bengali word cannot contain \"[\".";

std::string JoinLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += ' ';
      // Steps over the LF of a CR LF pair, so "a\r\nb" becomes "a b" with one space, while "\n\n"
      // gives two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

void StartNewWordBatch(NewWordBatch& batch, const EntryList& dataList) {
  batch.open = true;
  batch.base = dataList;
  batch.added.clear();
  batch.AddedCount = 0;
}

AddResult AddNewWord(NewWordBatch& batch, std::string_view word, std::string_view pronunciation,
                     std::string_view description) {
  if (word.empty() || pronunciation.empty() || description.empty()) return {false, std::string(kFillEveryField)};
  if (word.find('[') != std::string_view::npos) return {false, std::string(kBracketInWord)};
  batch.added.push_back(
      ComposeEntryLine(JoinLineBreaks(word), JoinLineBreaks(pronunciation), JoinLineBreaks(description)));
  // Counts since the batch was started: a commit empties `added` but leaves this number running.
  ++batch.AddedCount;
  return {true, std::to_string(batch.AddedCount) + " word(s) added."};
}

CommitResult CommitNewWords(NewWordBatch& batch, EntryList& dataList, const std::string& dataFileName,
                            const std::function<void()>& loadWordList, const ShrinkQuestion& confirmShrink) {
  CommitOptions options;
  options.confirmShrink = confirmShrink;
  CommitResult result = CommitToDataFile(dataFileName, batch.base, batch.added, options);
  if (result.cancelled) return result;
  // Copied before the move below takes the lines out of `result.written`.
  batch.base = result.written;
  batch.added.clear();
  dataList = std::move(result.written);
  // A moved-from list has no promised content, so it is emptied explicitly.
  result.written = EntryList();
  // Runs last, so that the callback finds the new lines in `dataList`.
  if (loadWordList) loadWordList();
  return result;
}

void DiscardNewWordBatch(NewWordBatch& batch) {
  batch.open = false;
  batch.base.clear();
  batch.added.clear();
  batch.added.shrink_to_fit();
}

}  // namespace quillmere
