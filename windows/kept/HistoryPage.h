// The History page: the words looked up, the most recent first, each with the
// time of its last lookup and how often it was looked up; Clear History
// empties it. Records every entry shown, on a thread of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "windows/kept/KeptPage.h"

namespace quillmere::kept {
class HistoryRecorder;
}

namespace quillmere::windows::kept {
class HistoryPage : public KeptPage {
  Q_OBJECT

 public:
  // Keeps the history in `file`.
  HistoryPage(const KeptWidgets& widgets, QPushButton* clearButton, const std::filesystem::path& file,
              const Dictionary& dictionary, QObject* parent);
  ~HistoryPage() override;

  // Records that the entry `line` was shown now (its headword; a line without
  // one is not recorded). Only queues it: the file is written on the
  // recorder's thread, and a failure is told in the page's note.
  void record(std::string_view line);

  // Whether `headword` was looked up before (read from the file once, then
  // kept as lookups are recorded; none when the file cannot be read).
  bool lookedUp(std::string_view headword);

 protected:
  std::vector<KeptRow> readRows() override;
  QString summary(const std::vector<KeptRow>& rows) override;

 private:
  void clearHistory();

  struct Hash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::unique_ptr<quillmere::kept::HistoryRecorder> recorder_;
  std::optional<std::unordered_set<std::string, Hash, std::equal_to<>>> lookedUp_;
  std::size_t lookups_ = 0;  // in the rows last read
};

}  // namespace quillmere::windows::kept
