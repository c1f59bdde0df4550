#include "core/Commit.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/EntryLine.h"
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

// The written lines of a kept version that may be taken: those that are
// entries. None when what was written is no dictionary text: bytes of
// another encoding (a NUL), or more lines that are no entries than entries.
struct WrittenLines {
  std::vector<std::string_view> entries;
  std::size_t notEntries = 0;
  bool text = true;
};

WrittenLines SortOut(const file::Inspection& found) {
  WrittenLines w;
  for (const std::string& line : found.added) {
    if (line.find('\0') != std::string::npos) w.text = false;
    if (IsEntryLine(line))
      w.entries.push_back(line);
    else
      ++w.notEntries;
  }
  if (w.notEntries > w.entries.size()) w.text = false;
  if (!w.text) w.entries.clear();
  return w;
}

// Whether a program wrote into `v` since its lines were recorded; a version
// that cannot be read now is looked at again later.
bool WrittenSinceKept(const file::VersionStore& store, const file::Version& v) {
  try {
    return store.Inspect(v).written;
  } catch (const FileError&) {
    return false;
  }
}

// Whether the version a commit just kept holds more than it read: the file
// it read, written since (still open at target.fd), or another program's.
bool LateWriter(const file::VersionStore& store, const file::Version& kept, const file::Target& target,
                const file::Snapshot& snapshot) {
  if (kept.state.kind == file::VersionKind::Replaced) return !file::Unchanged(target.fd.get(), snapshot, true);
  return WrittenSinceKept(store, kept);
}

std::string Lines(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

std::optional<std::size_t> FindMarked(const EntryList& lines, const file::LineMark& mark) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() == mark.length && file::MarkOf(lines[i]) == mark) return i;
  return std::nullopt;
}

// A kept version whose written lines were looked at, and what to record for
// it once the dictionary holding them is written.
struct Taken {
  file::VersionStore* store;
  file::Version version;
  file::Inspection found;
};

struct Recovery {
  std::vector<Taken> taken;
  std::size_t lines = 0;       // lines brought back
  std::size_t cutLines = 0;    // lines cut short by a pause, taken out again
  std::size_t removed = 0;     // lines the writers removed, left in the dictionary
  std::size_t notEntries = 0;  // written lines that are no entries, left out
  std::vector<std::string> from, refused;
};

// Calls `each(store, version, found)` for every kept version in `stores`
// that a program wrote into since its lines were recorded. A version whose
// times alone moved (a touch) has them recorded again; one that cannot be
// read now is looked at again later.
template <typename Each>
void ForEachWritten(std::vector<file::VersionStore>& stores, Each each) {
  for (file::VersionStore& store : stores)
    for (file::Version& v : store.List()) {
      file::Inspection found;
      try {
        found = store.Inspect(v);
      } catch (const FileError&) {
        continue;
      }
      if (found.written)
        each(store, v, found);
      else if (found.next.checked != v.state.checked)
        store.Record(v, found);
    }
}

// Takes into `current` the lines that programs wrote into kept versions of
// the file after they were kept: the whole lines, that are entries, that the
// version did not hold when kept and `current` lacks; never a line of a
// version whose written bytes are no dictionary text. A line the version
// ended inside when kept (a save still being written) is taken out of
// `current` again when the version no longer holds it: the save went on and
// finished that line.
Recovery TakeChangedVersions(std::vector<file::VersionStore>& stores, EntryList& current) {
  Recovery r;
  ForEachWritten(stores, [&](file::VersionStore& store, file::Version& v, file::Inspection& found) {
    const WrittenLines written = SortOut(found);
    if (!written.text) {
      r.refused.push_back(v.path.string());
    } else {
      if (v.state.cut && found.cutFinished)
        if (const std::optional<std::size_t> at = FindMarked(current, *v.state.cut)) {
          std::vector<std::string_view> rest;
          rest.reserve(current.size() - 1);
          for (std::size_t i = 0; i < current.size(); ++i)
            if (i != *at) rest.push_back(current[i]);
          current = EntryList::FromLines(rest);
          ++r.cutLines;
        }
      const EntryList entries = EntryList::FromLines(written.entries);
      const std::vector<std::string_view> missing = LinesNotIn(entries, current);
      if (!missing.empty()) current = MergeSorted(current, missing);
      r.lines += missing.size();
      r.removed += found.removed;
      r.notEntries += written.notEntries;
      r.from.push_back(v.path.string());
    }
    r.taken.push_back({&store, std::move(v), std::move(found)});
  });
  return r;
}

std::string RecoveryNote(const std::string& fileName, const Recovery& r) {
  std::string note = file::Quoted("", fileName) + ": ";
  if (!r.from.empty()) {
    note +=
        Lines(r.lines) + " that another program wrote into it as it was replaced came back from the version kept in ";
    for (std::size_t i = 0; i < r.from.size(); ++i) note += (i ? ", " : "") + file::Quoted("", r.from[i]);
    if (r.cutLines)
      note += "; the " + std::string(r.cutLines == 1 ? "line" : "lines") + " its pause had cut short went";
    if (r.notEntries) note += "; " + Lines(r.notEntries) + " written there that are no entries were left out";
    if (r.removed)
      note +=
          "; " + Lines(r.removed) + " removed there stay in the dictionary (quillmere-dict versions --diff shows them)";
  }
  for (const std::string& path : r.refused)
    note += std::string(r.from.empty() && &path == &r.refused.front() ? "" : "; ") +
            "what another program wrote into " + file::Quoted("the kept version ", path) +
            " is no dictionary text (another encoding, or no lines of entries), so nothing of it was taken "
            "(quillmere-dict versions lists it, and --diff shows it)";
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
  for (Taken& t : recovery.taken) t.store->Record(t.version, t.found);
}

// The file as one attempt of a commit finds it under its lock.
struct FileNow {
  EntryList current;
  file::Snapshot snapshot;
  std::optional<file::VersionStore> store;
  std::optional<file::Keeping> keep;       // how the file read is kept, when there is a store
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
  now.store = file::VersionStore::Open(target.path, true);
  if (now.store) now.keep.emplace(file::KeepingOf(*now.store, now.snapshot.bytes(), now.snapshot.st));
  now.current = EntryList::FromBuffer(std::move(now.snapshot.text.first), now.snapshot.text.second);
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
    const bool told = !recovery.from.empty() || !recovery.refused.empty();
    if (options.keepWhenNothingAdded && target->exists && nothingNew && options.duplicates == Duplicates::Skip) {
      RecordTaken(now.recovery);
      if (told) notes.push_back(RecoveryNote(fileName, recovery));
      result.written = std::move(current);
      result.notes = std::move(notes);
      return result;
    }
    current.clear();
    std::optional<file::Keeping>& keep = now.keep;
    const file::ReplaceOutcome outcome = file::Replace(
        *target, result.written.text(), fileName, target->exists ? &now.snapshot : nullptr, keep ? &*keep : nullptr);
    if (outcome == file::ReplaceOutcome::Done) {
      RecordTaken(now.recovery);
      if (told) notes.push_back(RecoveryNote(fileName, recovery));
      if (now.store) now.store->Prune(result.written.text().size());
      // A program still writing the replaced file: what it wrote is taken
      // in at once.
      if (keep && keep->kept && LateWriter(*now.store, *keep->kept, *target, now.snapshot)) {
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
  std::vector<file::VersionStore> stores = file::VersionStore::All(*path);
  ForEachWritten(stores, [&](file::VersionStore&, file::Version&, file::Inspection&) { changed = true; });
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

void NoteWaitingVersions(const std::string& fileName, FileNotes& notes) {
  const std::optional<std::filesystem::path> path = file::ResolveLinks(fileName);
  if (!path) return;
  std::vector<file::VersionStore> stores = file::VersionStore::All(*path);
  ForEachWritten(stores, [&](file::VersionStore&, file::Version& v, file::Inspection& found) {
    const WrittenLines written = SortOut(found);
    const std::string version = file::Quoted("the kept version ", v.path.string());
    if (!written.text)
      notes.push_back(file::Quoted("", fileName) + ": what another program wrote into " + version +
                      " is no dictionary text, and will not be taken (quillmere-dict versions --diff shows it)");
    else if (!written.entries.empty())
      notes.push_back(file::Quoted("", fileName) + ": " + Lines(written.entries.size()) +
                      " that another program wrote into " + version +
                      " after it was replaced wait to be taken into the dictionary: the next import, Ok in the "
                      "window, or quillmere-dict versions --merge takes them");
  });
}

std::string VersionStoreNote(const std::string& fileName) {
  const std::optional<std::filesystem::path> path = file::ResolveLinks(fileName);
  if (!path) return "";
  std::string note;
  for (const file::VersionStore& store : file::VersionStore::All(*path)) {
    const std::size_t count = store.List().size();
    const std::uint64_t bytes = store.Bytes();
    note += std::string(note.empty() ? "" : "; ") + file::Quoted("the store of versions ", store.folder().string()) +
            " holds " + std::to_string(count) + (count == 1 ? " version" : " versions") + " in " +
            (bytes < (1 << 20) ? std::to_string((bytes + 1023) >> 10) + " KB"
                               : std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB");
  }
  if (!note.empty()) note += " (quillmere-dict versions --prune frees it)";
  return note;
}

}  // namespace quillmere
