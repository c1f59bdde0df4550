#include "core/file/FileSave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/Hash.h"
#include "core/file/FileError.h"
#include "core/file/FileIdentity.h"
#include "core/file/FileJournal.h"
#include "core/file/FileLeftovers.h"
#include "core/file/FileRead.h"
#include "core/file/WholeFile.h"

namespace quillmere::file {
namespace {

namespace fs = std::filesystem;

std::string CreateError(const std::string& fileName) { return Quoted("Unable to create file ", fileName); }

// Removes the temporary file unless it was renamed away.
class TemporaryGuard {
 public:
  explicit TemporaryGuard(const Temporary& t) : t_(t) {}
  ~TemporaryGuard() {
    if (armed_) ::unlink(t_.path.c_str());
  }
  void Release() noexcept { armed_ = false; }

 private:
  const Temporary& t_;
  bool armed_ = true;
};

// Puts the new file `tmp` at `path`, where nothing may exist.
ReplaceOutcome CreateAt(const fs::path& tmp, const fs::path& path, const std::string& fileName) {
  switch (PlaceNew(tmp, path)) {
    case Placed::Done:
      return ReplaceOutcome::Done;
    case Placed::Exists:
      return ReplaceOutcome::Raced;
    case Placed::Failed:
      break;
  }
  throw FileError(CreateError(fileName));
}

// Rewrites the target in place, keeping its inode and so its identity; with
// `keep`, a copy of the old content is kept first. A program that takes no
// lock and writes at the same time is seen afterwards: the file does not hold
// exactly `text`.
ReplaceOutcome RewriteTargetInPlace(const Target& target, std::string_view text, const std::string& fileName,
                                    const Snapshot* snapshot, Keeping* keep) {
  if (snapshot && !Unchanged(target.fd.get(), *snapshot)) return ReplaceOutcome::Changed;
  const auto old = ReadWhole(target.fd.get());
  if (!old) throw FileError(Quoted("Unable to open file ", fileName));
  // Still what was read, also while it was read again.
  if (snapshot && !Unchanged(target.fd.get(), *snapshot)) return ReplaceOutcome::Changed;
  const std::string_view oldText(old->first.get(), old->second);
  if (keep) keep->kept = keep->store.Keep(oldText, VersionKind::Copy);
  if (!RewriteInPlace(target.fd.get(), oldText, text)) return ReplaceOutcome::Mixed;
  const auto now = ReadWhole(target.fd.get());
  const bool exact = now && std::string_view(now->first.get(), now->second) == text;
  return exact ? ReplaceOutcome::Done : ReplaceOutcome::Mixed;
}

bool Exchange(const fs::path& a, const fs::path& b) noexcept {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Puts the new file `tmp` at the target's name and keeps what was there at
// that moment: the target, or a file another program saved over it just
// before, which is never dropped.
ReplaceOutcome ExchangeAndKeep(const Target& target, const Temporary& tmp, const std::string& fileName, Keeping& keep) {
  if (!Exchange(tmp.path, target.path)) {
    if (errno != EINVAL && errno != ENOSYS) throw FileError(CreateError(fileName));
    // No exchange on this file system: the target is kept by a link first.
    keep.kept = keep.store.Take(target.path, keep.state, keep.sums, true);
    if (::rename(tmp.path.c_str(), target.path.c_str()) != 0) throw FileError(CreateError(fileName));
    return ReplaceOutcome::Done;
  }
  // The temporary's name holds what was at the target's name.
  struct stat out {};
  if (::lstat(tmp.path.c_str(), &out) != 0) return ReplaceOutcome::Done;
  const bool isTarget = SameFile(out, target.st);
  if (!S_ISREG(out.st_mode)) {
    // Not a save of the dictionary: it goes back, and the commit starts again.
    if (!Exchange(tmp.path, target.path)) throw FileError(CreateError(fileName));
    return ReplaceOutcome::Raced;
  }
  VersionState state = keep.state;
  if (!isTarget) {
    // Its lines are weighed against what the save read, at the next look.
    state.kind = VersionKind::Foreign;
    state.ino = 0;
  }
  keep.kept = keep.store.Take(tmp.path, state, keep.sums);
  if (!keep.kept) {
    if (!isTarget) {
      if (!Exchange(tmp.path, target.path)) throw FileError(CreateError(fileName));
      return ReplaceOutcome::Raced;
    }
    ::unlink(tmp.path.c_str());  // as a rename would have
  }
  return ReplaceOutcome::Done;
}

}  // namespace

Keeping KeepingOf(VersionStore& store, std::string_view bytes, const struct stat& st) {
  VersionState state;
  state.kind = VersionKind::Replaced;
  state.recorded = true;
  state.size = bytes.size();
  state.sum = CacheHash(bytes);
  state.ino = st.st_ino;
  state.mtime = st.st_mtim;
  state.cut = CutLineOf(bytes);
  return Keeping{store, state, LineSums(bytes), std::nullopt};
}

ReplaceOutcome Replace(const Target& target, std::string_view text, const std::string& fileName,
                       const Snapshot* snapshot, Keeping* keep) {
  RemoveStaleTemporaries(target.path);
  std::optional<Temporary> tmp = CreateTemporary(target.path);
  if (!tmp) {
    // A folder that takes no new file, for a file that may be written.
    if (target.exists && (errno == EACCES || errno == EPERM))
      return RewriteTargetInPlace(target, text, fileName, snapshot, keep);
    throw FileError(CreateError(fileName));
  }
  TemporaryGuard guard(*tmp);

  if (target.exists) {
    if (!CopyIdentity(target.fd.get(), target.st, tmp->fd.get()))
      return RewriteTargetInPlace(target, text, fileName, snapshot, keep);
  } else if (::fchmod(tmp->fd.get(), NewFileMode()) != 0) {
    throw FileError(CreateError(fileName));
  }
  if (!WriteSynced(tmp->fd.get(), text)) throw FileError("Stream write error");

  ReplaceOutcome outcome;
  if (!target.exists) {
    outcome = CreateAt(tmp->path, target.path, fileName);
  } else if (!NameDenotes(target.path, target.fd.get())) {
    outcome = ReplaceOutcome::Raced;  // a program that takes no lock replaced it
  } else if (snapshot && !Unchanged(target.fd.get(), *snapshot)) {
    outcome = ReplaceOutcome::Changed;  // or wrote it in place
  } else if (keep) {
    guard.Release();
    outcome = ExchangeAndKeep(target, *tmp, fileName, *keep);
    if (outcome == ReplaceOutcome::Raced) ::unlink(tmp->path.c_str());
  } else if (::rename(tmp->path.c_str(), target.path.c_str()) == 0) {
    // A program that opened the file just before the rename writes on into
    // the old one.
    outcome =
        snapshot && !Unchanged(target.fd.get(), *snapshot, true) ? ReplaceOutcome::Superseded : ReplaceOutcome::Done;
  } else {
    throw FileError(CreateError(fileName));
  }
  if (outcome == ReplaceOutcome::Done || outcome == ReplaceOutcome::Superseded) {
    guard.Release();
    SyncFolder(target.path);
  }
  return outcome;
}

bool SameFileAs(const fs::path& path, const fs::path& other) noexcept {
  struct stat a {
  }, b{};
  return ::stat(path.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && SameFile(a, b);
}

}  // namespace quillmere::file
