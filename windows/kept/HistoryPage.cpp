/*
 * Records the entries shown through a HistoryRecorder and lists them grouped by word. The recorder
 * and its file hold the lookups, while lookedUp_ is a set of headwords loaded on the first
 * question and then extended by record. Listing flushes the recorder before it reads the file, and
 * clearing must empty both the recorder and the set.
 */
#include "windows/kept/HistoryPage.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "core/WordList.h"
#include "core/file/FileError.h"
#include "core/kept/History.h"
#include "core/kept/HistoryRecorder.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/MessageBoxes.h"
#include "windows/platform/Utf8Text.h"

using quillmere::kept::HistoryFile;
using quillmere::kept::HistoryRecorder;
using quillmere::kept::LookedUp;
using quillmere::kept::Lookup;
using quillmere::kept::Now;

namespace quillmere::windows::kept {

HistoryPage::HistoryPage(const KeptWidgets& widgets, QPushButton* clearButton, const std::filesystem::path& file,
                         const Dictionary& dictionary, QObject* parent)
    : KeptPage(widgets, KeptKind::History, dictionary, parent), recorder_(std::make_unique<HistoryRecorder>(file)) {
  platform::Bind(clearButton, &QAbstractButton::clicked, this, &HistoryPage::clearHistory);
}

// Defined here because the header only declares HistoryRecorder, and unique_ptr needs the complete
// type to delete it.
HistoryPage::~HistoryPage() = default;

void HistoryPage::record(std::string_view line) {
  const std::string_view headword = HeadwordOf(line);
  if (headword.empty()) return;
  recorder_->Record({Now(), std::string(headword)});
  // Before the first call of lookedUp there is no set to extend; recording alone does not load the
  // file.
  if (lookedUp_) lookedUp_->emplace(headword);
}

bool HistoryPage::lookedUp(std::string_view headword) {
  if (!lookedUp_) {
    // The set is created before the read, so a file that cannot be read is not tried again at each
    // question, only after clearHistory resets the set.
    lookedUp_.emplace();
    try {
      for (Lookup& l : HistoryFile(recorder_->path()).Read()) lookedUp_->insert(std::move(l.headword));
    } catch (const FileError&) {
      // Suggestions are then ordered as for a new user.
    }
  }
  // Hash and equal_to<> are both transparent, so the view is looked up without building a string.
  return lookedUp_->contains(headword);
}

std::vector<KeptRow> HistoryPage::readRows() {
  // What this window recorded is written first, unless the file stays locked.
  std::vector<Lookup> pending = recorder_->Flush(std::chrono::milliseconds(200));
  // Read after the flush, so the lookups just written are included; those Flush hands back are
  // appended.
  std::vector<Lookup> lookups = HistoryFile(recorder_->path()).Read();
  lookups.insert(lookups.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
  // Counted before the lookups are grouped: "cat" three times and "dog" once give 4 lookups but 2
  // rows.
  lookups_ = lookups.size();
  std::vector<KeptRow> rows;
  for (LookedUp& word : MostRecentFirst(lookups))
    rows.push_back({std::move(word.headword), word.last, QString::number(word.count), {}, false, {}});
  return rows;
}

// Must follow readRows, as it does in refresh, because lookups_ comes from there. A recording
// failure replaces the counts.
QString HistoryPage::summary(const std::vector<KeptRow>& rows) {
  QString note = rows.empty() ? QStringLiteral("No word looked up yet.")
                              : QStringLiteral("%1 lookups of %2 words. Enter or a double click shows a word's entry.")
                                    .arg(lookups_)
                                    .arg(rows.size());
  if (const std::optional<std::string> failure = recorder_->TakeFailure())
    note = QStringLiteral("Lookups could not be kept: ") + platform::FromBytes(*failure);
  return note;
}

void HistoryPage::clearHistory() {
  QMessageBox box(QMessageBox::Question, platform::ApplicationTitle(), QStringLiteral("Forget every word looked up?"),
                  QMessageBox::Yes | QMessageBox::No, list()->window());
  // Enter alone does not clear the history, and any answer but Yes keeps it.
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  recorder_->Clear();
  // Drops the old headwords; the next lookedUp reads the file again.
  lookedUp_.reset();
  refresh();
}

}  // namespace quillmere::windows::kept
