#include "core/Commit.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/EntryOrder.h"
#include "core/file/FileJournal.h"
#include "core/file/FileLeftovers.h"
#include "core/file/FileLocks.h"
#include "core/file/FileSave.h"
#include "core/file/FileSnapshot.h"
#include "core/file/FileVersions.h"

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

// `base` with the lines of `more` it lacks, counting repeats.
EntryList Union(const EntryList& base, const EntryList& more) {
  const std::vector<std::string_view> missing = LinesNotIn(more, base);
  return missing.empty() ? base : MergeSorted(base, missing);
}

// `lines` without the lines that hold a NUL byte: the holes a rewrite in
// place leaves where another program cut the file under it.
EntryList WithoutHoles(const EntryList& lines) {
  std::vector<std::string_view> kept;
  kept.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find('\0') == std::string_view::npos) kept.push_back(lines[i]);
  return kept.size() == lines.size() ? lines : EntryList::FromLines(kept);
}

std::optional<std::size_t> FindMarked(const EntryList& lines, const file::LineMark& mark) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() == mark.length && file::MarkOf(lines[i]) == mark) return i;
  return std::nullopt;
}

// A kept version whose lines were taken, and the state to record for it
// once the dictionary holding them is written.
struct Taken {
  file::VersionStore* store;
  file::Version version;
  file::VersionState state;
};

struct Recovery {
  std::vector<Taken> taken;
  std::size_t lines = 0;     // lines brought back
  std::size_t cutLines = 0;  // lines cut short by a pause, taken out again
  std::vector<std::string> from;
};

// Takes into `current` the lines that programs wrote into kept versions of
// the file after they were replaced: every line of such a version that
// `current` lacks. A line the version ended inside when its lines were last
// taken (a save still being written) is taken out of `current` again when
// the version no longer holds it: the save went on and finished that line.
Recovery TakeChangedVersions(std::vector<file::VersionStore>& stores, EntryList& current) {
  Recovery r;
  for (file::VersionStore& store : stores)
    for (file::Version& v : store.List()) {
      if (!store.Changed(v)) continue;
      const file::Fd fd = store.OpenVersion(v);
      if (!fd) continue;
      file::Snapshot s;
      try {
        // A late writer begins its save by emptying the file: until it is
        // as long as what was taken, it is still being written.
        s = file::ReadAtRest(fd.get(), v.path.string(), {.knownSize = v.state.taken ? v.state.size : 0});
      } catch (const FileError&) {
        continue;  // tried again at the next commit
      }
      file::VersionState next = v.state;
      next.taken = true;
      next.size = static_cast<std::uint64_t>(s.st.st_size);
      next.mtime = s.st.st_mtim;
      next.cut = file::CutLineOf(std::string_view(s.text.first.get(), s.text.second));
      const EntryList lines = EntryList::FromBuffer(std::move(s.text.first), s.text.second);
      if (v.state.taken && v.state.cut && !FindMarked(lines, *v.state.cut))
        if (const std::optional<std::size_t> at = FindMarked(current, *v.state.cut)) {
          std::vector<std::string_view> rest;
          rest.reserve(current.size() - 1);
          for (std::size_t i = 0; i < current.size(); ++i)
            if (i != *at) rest.push_back(current[i]);
          current = EntryList::FromLines(rest);
          ++r.cutLines;
        }
      const std::vector<std::string_view> missing = LinesNotIn(lines, current);
      if (!missing.empty()) current = MergeSorted(current, missing);
      r.lines += missing.size();
      r.from.push_back(v.path.string());
      r.taken.push_back({&store, std::move(v), next});
    }
  return r;
}

std::string RecoveryNote(const std::string& fileName, const Recovery& r) {
  std::string note = file::Quoted("", fileName) + ": " + std::to_string(r.lines) + (r.lines == 1 ? " line" : " lines") +
                     " that another program wrote into it as it was replaced came back from the version kept in ";
  for (std::size_t i = 0; i < r.from.size(); ++i) note += (i ? ", " : "") + file::Quoted("", r.from[i]);
  if (r.cutLines) note += "; the " + std::string(r.cutLines == 1 ? "line" : "lines") + " its pause had cut short went";
  return note;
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
  file::Snapshot snapshot = file::ReadAtRest(fd.get(), fileName, {.knownSize = known.text().size()});
  fd.Close();
  if (snapshot.journal) result.notes.push_back(file::JournalNote(fileName, *snapshot.journal, false));
  const EntryList current = EntryList::FromBuffer(std::move(snapshot.text.first), snapshot.text.second);
  result.fileChanged = !(current == known);
  Merge(current, added, options.duplicates, result);
  return result;
}

void RecordTaken(Recovery& recovery) {
  for (Taken& t : recovery.taken) t.store->Record(t.version, t.state);
}

// The file as one attempt of a commit finds it under its lock.
struct FileNow {
  EntryList current;
  file::Snapshot snapshot;
  std::optional<file::LineMark> cut;
  std::optional<file::VersionStore> store;
  std::vector<file::VersionStore> stores;  // the versions `recovery` took are theirs
  Recovery recovery;
};

// Reads the locked file: its journal finished or undone first (noted), the
// text at rest, and where its last line was cut. On the first attempt, an
// old recovery copy beside it is noted too.
void ReadLocked(const file::Target& target, const std::string& fileName, const EntryList& known, bool firstAttempt,
                const std::string& cannotCreate, FileNotes& notes, FileNow& now) {
  const file::Repair repair = file::RepairJournal(target.fd.get());
  if (repair.outcome == file::Repair::Failed) throw FileError(cannotCreate);
  if (repair.outcome == file::Repair::Repaired) notes.push_back(file::JournalNote(fileName, repair.view, true));
  if (firstAttempt)
    if (auto note = file::OldRecoveryCopyNote(target.path)) notes.push_back(std::move(*note));
  now.snapshot = file::ReadAtRest(target.fd.get(), fileName, {.knownSize = known.text().size()});
  now.cut = file::CutLineOf(std::string_view(now.snapshot.text.first.get(), now.snapshot.text.second));
  now.current = EntryList::FromBuffer(std::move(now.snapshot.text.first), now.snapshot.text.second);
}

// What the file's replaced version is kept as, when there is a store.
std::optional<file::Keeping> KeepingOf(std::optional<file::VersionStore>& store, const file::Snapshot& snapshot,
                                       const std::optional<file::LineMark>& cut) {
  if (!store) return std::nullopt;
  return file::Keeping{
      *store,
      {file::VersionKind::Replaced, true, static_cast<std::uint64_t>(snapshot.st.st_size), snapshot.st.st_mtim, cut},
      {}};
}

// Folds what another program wrote, which the file is to hold as well, into
// `pending`; false when the attempt is to be made again without that.
bool TakeTheirs(file::ReplaceOutcome outcome, const CommitResult& result, const file::Target& target,
                const std::string& fileName, const EntryList& known, std::optional<EntryList>& pending) {
  if (outcome == file::ReplaceOutcome::Mixed) {
    pending = pending ? Union(result.written, *pending) : result.written;
  } else if (outcome == file::ReplaceOutcome::Superseded) {
    file::Snapshot old = file::ReadAtRest(target.fd.get(), fileName, {.knownSize = known.text().size()});
    const EntryList theirs = EntryList::FromBuffer(std::move(old.text.first), old.text.second);
    pending = pending ? Union(theirs, *pending) : theirs;
  } else {
    return false;
  }
  return true;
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
  bool fileChanged = false;
  // The line count of a file that had lost most of its lines which the user
  // chose to commit to anyway.
  std::optional<std::size_t> agreed;
  // Once `added` is in a written file, later attempts only take in what
  // other programs wrote: `pending`, which the file is to hold as well.
  std::optional<CommitResult> first;
  std::optional<EntryList> pending;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::optional<file::Target> target(file::LockTarget(fileName, deadline));
    FileNow now;
    EntryList& current = now.current;
    if (target->exists) {
      ReadLocked(*target, fileName, known, attempt == 0, cannotCreate, notes, now);
      if (!first) fileChanged = fileChanged || !(current == known);
      if (pending) current = Union(WithoutHoles(current), *pending);
      now.stores = file::VersionStore::All(target->path);
      now.recovery = TakeChangedVersions(now.stores, current);
      now.store = file::VersionStore::Open(target->path, true);
      if (!first && backup.empty() && FarFewerLines(current.size(), known.size())) {
        if (options.confirmShrink && agreed != current.size()) {
          // Asked without the lock: the file is read again after the answer.
          target.reset();
          if (!options.confirmShrink(current.size(), known.size())) {
            CommitResult cancelled;
            cancelled.cancelled = true;
            cancelled.fileChanged = true;
            cancelled.notes = std::move(notes);
            return cancelled;
          }
          agreed = current.size();
          continue;
        }
        if (!now.store) throw FileError(cannotCreate);
        backup = now.store->Keep(known.text(), file::VersionKind::Known).path.string();
      }
    }
    CommitResult result;
    if (first) {
      result.written = std::move(current);
      result.added = first->added;
      result.present = first->present;
    } else {
      Merge(target->exists ? current : known, added, options.duplicates, result);
    }
    result.fileChanged = fileChanged;
    result.backup = backup;
    const Recovery& recovery = now.recovery;
    const bool nothingNew = !first && result.added == 0 && recovery.lines == 0 && recovery.cutLines == 0;
    if (options.keepWhenNothingAdded && target->exists && nothingNew && options.duplicates == Duplicates::Skip) {
      RecordTaken(now.recovery);
      result.written = std::move(current);
      result.notes = std::move(notes);
      return result;
    }
    current.clear();
    std::optional<file::Keeping> keep = KeepingOf(now.store, now.snapshot, now.cut);
    const file::ReplaceOutcome outcome = file::Replace(
        *target, result.written.text(), fileName, target->exists ? &now.snapshot : nullptr, keep ? &*keep : nullptr);
    if (outcome == file::ReplaceOutcome::Done) {
      RecordTaken(now.recovery);
      if (recovery.lines || recovery.cutLines) notes.push_back(RecoveryNote(fileName, recovery));
      if (now.store) now.store->Prune();
      // A program still writing the replaced file: what it wrote is taken
      // in at once.
      if (keep && keep->kept && now.store->Changed(*keep->kept)) {
        if (!first) first = std::move(result);
        continue;
      }
      result.notes = std::move(notes);
      return result;
    }
    if (outcome != file::ReplaceOutcome::Raced && ++changes == 20)
      throw FileError(cannotCreate + ": another program kept changing it");
    if (!TakeTheirs(outcome, result, *target, fileName, known, pending)) continue;
    if (!first) first = std::move(result);
  }
  throw FileError(cannotCreate);
}

// Brings back what programs wrote into kept versions of `fileName` after a
// commit replaced them: a commit that adds nothing, when any changed.
void RecoverReplacedVersions(const std::string& fileName, FileNotes& notes, std::chrono::milliseconds lockWait) {
  const std::optional<std::filesystem::path> path = file::ResolveLinks(fileName);
  if (!path) return;
  bool changed = false;
  for (const file::VersionStore& store : file::VersionStore::All(*path))
    for (const file::Version& v : store.List()) changed = changed || store.Changed(v);
  struct stat st {};
  if (!changed || ::stat(path->c_str(), &st) != 0) return;
  CommitOptions options;
  options.duplicates = Duplicates::Skip;
  options.keepWhenNothingAdded = true;
  options.lockWait = lockWait;
  try {
    CommitResult result = CommitToDataFile(fileName, EntryList(), std::span<const std::string_view>(), options);
    for (std::string& note : result.notes) notes.push_back(std::move(note));
  } catch (const FileError& e) {
    notes.push_back(file::Quoted("", fileName) +
                    ": lines another program wrote into it as it was replaced could not be brought back yet (" +
                    e.what() + ")");
  }
}

}  // namespace quillmere
