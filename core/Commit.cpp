#include "Commit.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "EntryOrder.h"
#include "FileJournal.h"
#include "FileLeftovers.h"
#include "FileLocks.h"
#include "FileSave.h"
#include "FileSnapshot.h"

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

void Merge(const EntryList& base, std::span<const std::string_view> added, Duplicates duplicates,
           CommitResult& result) {
  if (duplicates == Duplicates::Skip) {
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
}

// The lines of `a` that `b` lacks, counting repeats, in EntryLess order.
std::vector<std::string_view> LinesNotIn(const EntryList& a, const EntryList& b) {
  std::vector<std::string_view> x(a.size()), y(b.size()), rest;
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i];
  for (std::size_t i = 0; i < b.size(); ++i) y[i] = b[i];
  SortLines(x);
  SortLines(y);
  std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(rest), EntryLess);
  return rest;
}

}  // namespace

bool FarFewerLines(std::size_t fileLines, std::size_t knownLines) noexcept {
  return knownLines > fileLines + 100 && fileLines < knownLines / 10;
}

CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known, std::span<const std::string> added,
                              const CommitOptions& options) {
  const std::vector<std::string_view> views(added.begin(), added.end());
  return CommitToDataFile(fileName, known, std::span<const std::string_view>(views), options);
}

namespace {

// A dry run: the file is read as a load reads it, under a shared lock, and
// nothing is written or repaired.
CommitResult DryRun(const std::string& fileName, const EntryList& known, std::span<const std::string_view> added,
                    const CommitOptions& options) {
  CommitResult result;
  file::Fd fd = file::OpenForReading(fileName, file::Clock::now() + options.lockWait, &result.notes);
  if (!fd) {
    Merge(known, added, options.duplicates, result);
    return result;
  }
  file::Snapshot snapshot = file::ReadAtRest(fd.get(), fileName, known.text().size());
  fd.Close();
  if (snapshot.journal) result.notes.push_back(file::JournalNote(fileName, *snapshot.journal, false));
  const EntryList current = EntryList::FromBuffer(std::move(snapshot.text.first), snapshot.text.second);
  result.fileChanged = !(current == known);
  Merge(current, added, options.duplicates, result);
  return result;
}

}  // namespace

CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string_view> added, const CommitOptions& options) {
  if (options.dryRun) return DryRun(fileName, known, added, options);
  const std::string cannotCreate = file::Quoted("Unable to create file ", fileName);
  const auto deadline = file::Clock::now() + options.lockWait;
  FileNotes notes;
  std::string backup;
  int changes = 0;
  // When a program without a lock wrote the file just as it was replaced:
  // what it wrote, and what this commit had written.
  std::optional<EntryList> theirs;
  EntryList ours;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const file::Target target = file::LockTarget(fileName, deadline);
    CommitResult result;
    EntryList current;
    file::Snapshot snapshot;
    if (target.exists) {
      const file::Repair repair = file::RepairJournal(target.fd.get());
      if (repair.outcome == file::Repair::Failed) throw FileError(cannotCreate);
      if (repair.outcome == file::Repair::Repaired) notes.push_back(file::JournalNote(fileName, repair.view, true));
      if (attempt == 0)
        if (auto note = file::OldRecoveryCopyNote(target.path)) notes.push_back(std::move(*note));
      snapshot = file::ReadAtRest(target.fd.get(), fileName, known.text().size());
      current = EntryList::FromBuffer(std::move(snapshot.text.first), snapshot.text.second);
      if (theirs) current = MergeSorted(*theirs, LinesNotIn(current, ours));
      result.fileChanged = !(current == known);
      if (backup.empty() && FarFewerLines(current.size(), known.size())) {
        if (options.confirmShrink && !options.confirmShrink(current.size(), known.size())) {
          result.cancelled = true;
          result.notes = std::move(notes);
          return result;
        }
        backup = file::SaveBeside(target, known.text()).string();
      }
    }
    Merge(target.exists ? current : known, added, options.duplicates, result);
    if (options.keepWhenNothingAdded && target.exists && result.added == 0 && options.duplicates == Duplicates::Skip) {
      result.written = std::move(current);
      result.notes = std::move(notes);
      return result;
    }
    current.clear();
    result.backup = backup;
    const file::ReplaceOutcome outcome =
        file::Replace(target, result.written.text(), fileName, target.exists ? &snapshot : nullptr);
    if (outcome == file::ReplaceOutcome::Done) {
      result.notes = std::move(notes);
      return result;
    }
    if (outcome != file::ReplaceOutcome::Raced && ++changes == 20)
      throw FileError(cannotCreate + ": another program kept changing it");
    if (outcome == file::ReplaceOutcome::Superseded) {
      file::Snapshot old = file::ReadAtRest(target.fd.get(), fileName, known.text().size());
      theirs = EntryList::FromBuffer(std::move(old.text.first), old.text.second);
      ours = std::move(result.written);
    }
  }
  throw FileError(cannotCreate);
}

}  // namespace quillmere
