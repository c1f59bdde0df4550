/*
 * Loads the dictionary file into an EntryList and replaces it from one, both under file locks. A
 * load opens and locks the file, takes a snapshot of it, then builds the list over either a buffer
 * it owns or a shared mapping. A save locks the target, settles any interrupted rewrite, gathers
 * the old content for the version store and only then replaces the file.
 */
#include "core/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file/FileJournal.h"
#include "core/file/FileLeftovers.h"
#include "core/file/FileLocks.h"
#include "core/file/FileSave.h"
#include "core/file/FileSnapshot.h"

namespace quillmere {

using file::Clock;

namespace file {

Fd OpenForReading(const std::string& fileName, Clock::time_point deadline, FileNotes* notes) {
  const std::string cannotOpen = Quoted("Unable to open file ", fileName);
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    // Other failures, such as EACCES, go on to the open below, so they do not pass for a missing
    // file.
    if (errno == ENOENT || errno == ENOTDIR) return Fd();
  } else if (S_ISDIR(st.st_mode)) {
    return Fd();
  }
  if (const std::optional<std::filesystem::path> path = ResolveLinks(fileName)) {
    RemoveStaleTemporaries(*path);
    if (auto note = OldRecoveryCopyNote(*path); note && notes) notes->push_back(std::move(*note));
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_NONBLOCK keeps a FIFO of that name from hanging the open.
    Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // The fstat refills st from the descriptor itself, since the name may have changed hands after
    // the first stat; SameFile below compares against this state.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Lock(fd.get(), LockKind::Shared, deadline))
      throw FileError(cannotOpen);
    struct stat byName {};
    // A save renames a new file over the name, so the lock just won may be on a file no longer
    // reachable by it.
    if (::stat(fileName.c_str(), &byName) != 0 || !SameFile(byName, st)) continue;  // replaced while we waited
    return fd;
  }
  throw FileError(cannotOpen);
}

}  // namespace file

LoadOutcome LoadDataFile(const std::string& fileName, EntryList& dataList, const LoadOptions& options) {
  file::Fd fd = file::OpenForReading(fileName, Clock::now() + options.lockWait, options.notes);
  if (!fd) return LoadOutcome::Missing;
  file::Snapshot snapshot = file::ReadAtRest(fd.get(), fileName, {.map = options.map != nullptr, .read = options.read});
  fd.Close();
  if (snapshot.journal && options.notes)
    options.notes->push_back(file::JournalNote(fileName, *snapshot.journal, false));
  if (options.loaded) *options.loaded = {snapshot.st, snapshot.journal.has_value(), snapshot.mapped};
  if (!snapshot.mapped) {
    dataList = EntryList::FromBuffer(std::move(snapshot.text.first), snapshot.text.second);
  } else {
    const MapLarge& map = *options.map;
    const KeptStarts kept = map.keptStarts ? map.keptStarts(snapshot.st) : KeptStarts{};
    struct Both {
      std::shared_ptr<const file::FileMapping> mapping;
      std::shared_ptr<const void> starts;
    };
    // The list takes a single owner, yet its text and its line starts may live in different
    // objects; Both keeps the two alive together.
    std::shared_ptr<const void> owner = snapshot.mapped;
    if (kept.owner)
      owner = std::make_shared<const Both>(Both{snapshot.mapped, kept.owner});
    else
      snapshot.mapped->Populate();  // every line is looked at
    // Kept starts are used only if they run from 0 to the text's size with room for a line break
    // each; otherwise FromShared scans the text.
    dataList = EntryList::FromShared(snapshot.mapped->bytes(), std::move(owner), kept.starts);
  }
  return dataList.empty() ? LoadOutcome::Empty : LoadOutcome::Loaded;
}

void SaveDataFile(const std::string& fileName, const EntryList& lines, std::chrono::milliseconds lockWait) {
  // Set once, so all rounds share one lockWait.
  const auto deadline = Clock::now() + lockWait;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const file::Target target = file::LockTarget(fileName, deadline);
    // Must come before ReadWhole, so that the version kept is the settled content.
    if (target.exists && file::RepairJournal(target.fd.get()).outcome == file::Repair::Failed)
      throw FileError(file::Quoted("Unable to create file ", fileName));
    std::optional<file::VersionStore> store;
    if (target.exists) store = file::VersionStore::Open(target.path, true);
    std::optional<file::Keeping> keep;
    if (store) {
      const std::optional<file::Buffer> old = file::ReadWhole(target.fd.get());
      if (!old) throw FileError(file::Quoted("Unable to open file ", fileName));
      keep.emplace(file::KeepingOf(*store, std::string_view(old->first.get(), old->second), target.st));
    }
    if (file::Replace(target, lines.text(), fileName, nullptr, keep ? &*keep : nullptr) == file::ReplaceOutcome::Done) {
      // Reached only after Done, so a round that must be repeated prunes nothing.
      if (store) store->Prune(lines.text().size());
      return;
    }
  }
  throw FileError(file::Quoted("Unable to create file ", fileName));
}

}  // namespace quillmere
