#include "Commit.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "DataFile.h"
#include "FileLeftovers.h"
#include "FileRead.h"
#include "FileSave.h"
#include "NewWordBatch.h"

namespace quillmere {
namespace {

// The lines of `added` that neither `base` nor an earlier line of `added`
// holds, in EntryLess order.
std::vector<std::string_view> NewLinesOnly(const EntryList& base, std::span<const std::string_view> added) {
  std::vector<std::string_view> lines(added.begin(), added.end());
  SortLines(lines);
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::vector<bool> present(lines.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    const auto it = std::lower_bound(lines.begin(), lines.end(), base[i], EntryLess);
    if (it != lines.end() && *it == base[i]) present[static_cast<std::size_t>(it - lines.begin())] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!present[i]) lines[kept++] = lines[i];
  lines.resize(kept);
  return lines;
}

}  // namespace

CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known, std::span<const std::string> added,
                              const CommitOptions& options) {
  const std::vector<std::string_view> views(added.begin(), added.end());
  return CommitToDataFile(fileName, known, std::span<const std::string_view>(views), options);
}

CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string_view> added, const CommitOptions& options) {
  const auto deadline = file::Clock::now() + options.lockWait;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const file::Target target = file::LockTarget(fileName, deadline);
    CommitResult result;
    EntryList current;
    if (target.exists) {
      if (!file::RecoverInterruptedRewrite(target)) throw FileError(file::Quoted("Unable to create file ", fileName));
      auto text = file::ReadWhole(target.fd.get());
      if (!text) throw FileError(file::Quoted("Unable to open file ", fileName));
      current = EntryList::FromBuffer(std::move(text->first), text->second);
      result.fileChanged = !(current == known);
    }
    const EntryList& base = target.exists ? current : known;
    if (options.duplicates == Duplicates::Skip) {
      const std::vector<std::string_view> lines = NewLinesOnly(base, added);
      result.written = MergeSorted(base, lines);
      result.added = lines.size();
    } else {
      std::vector<std::string_view> lines(added.begin(), added.end());
      SortLines(lines);
      result.written = MergeSorted(base, lines);
      result.added = added.size();
    }
    result.present = added.size() - result.added;
    current.clear();
    if (options.dryRun || file::Replace(target, result.written.text(), fileName) == file::ReplaceOutcome::Done)
      return result;
  }
  throw FileError(file::Quoted("Unable to create file ", fileName));
}

}  // namespace quillmere
