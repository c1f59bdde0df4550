// The History page: the words looked up, the most recent first, each with the
// time of its last lookup and how often it was looked up; Clear History
// empties it. Records every entry shown, on a thread of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "KeptView.h"

namespace quillmere {
class HistoryRecorder;
}

class HistoryView : public KeptView {
  Q_OBJECT

 public:
  // Keeps the history in `file`.
  HistoryView(const KeptWidgets& widgets, QPushButton* clearButton, const std::filesystem::path& file,
              const Dictionary& dictionary, QObject* parent);
  ~HistoryView() override;

  // Records that the entry `line` was shown now (its headword; a line without
  // one is not recorded). Only queues it: the file is written on the
  // recorder's thread, and a failure is told in the page's note.
  void record(std::string_view line);

 protected:
  std::vector<KeptRow> readRows() override;
  QString summary(const std::vector<KeptRow>& rows) override;
  QString exportTitle() const override;
  QString exportName() const override;

 private:
  void clearHistory();

  std::unique_ptr<quillmere::HistoryRecorder> recorder_;
  std::size_t lookups_ = 0;  // in the rows last read
};
