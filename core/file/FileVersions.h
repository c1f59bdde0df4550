// The versions of the data file that saves replaced, kept in a store of their
// own, so that a program still writing the old file writes on into a kept
// file instead of into nothing, and so that the user can go back to one.
//
// The store is the folder ".<name>.versions" beside the data file when that
// is a folder of this user that nobody else may enter (made so when missing),
// else a folder of this user in the data home (DataHome()/versions/<name>-
// <hash of the file's path>). A version is named by its place in the store's
// own sequence and the UTC time it was kept ("0000000012.20261218T140000Z").
// Beside it: "<version>.state", how it came there and what it held when kept
// or last taken in (size and checksum); "<version>.marks", the checksums of
// those lines, for a version another program may still write into. The
// newest version, and any that a program holds open for writing, is kept
// whole; older ones are kept as "<version>.diff", the differences from the
// version after them (LineDifference.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

#include "core/file/FileBasics.h"

namespace quillmere::file {

// The store keeps the newest kMaxVersions versions, none older than
// kMaxVersionAge, in at most kBudgetFactor times the data file's size (or
// kBudgetFloor bytes, for a small file; a Known version does not count
// against it); a version a program holds open for writing is always kept.
inline constexpr std::size_t kMaxVersions = 10;
inline constexpr std::chrono::hours kMaxVersionAge{24 * 30};
inline constexpr std::uint64_t kBudgetFactor = 2, kBudgetFloor = 64 << 10;

enum class VersionKind {
  Replaced,  // the file a save replaced, moved into the store whole
  Foreign,   // a file another program put at the name just as a save replaced it
  Copy,      // a copy of the content an in-place save overwrote
  Known,     // the lines a program knew, kept before a save to a file that had lost most of them
};

// A line, known by its length and checksum.
struct LineMark {
  std::uint64_t length = 0, sum = 0;
  friend bool operator==(const LineMark&, const LineMark&) = default;
};

LineMark MarkOf(std::string_view line) noexcept;

// The last line of `text` when `text` ends inside it (no line break at its
// end): what a save still being written has written of a line.
std::optional<LineMark> CutLineOf(std::string_view text) noexcept;

// The checksums of the lines of `text` (split as EntryList splits).
std::vector<std::uint64_t> LineSums(std::string_view text);

// What a kept version held when it was kept or its lines were last taken.
struct VersionState {
  VersionKind kind = VersionKind::Copy;
  std::uint64_t seq = 0;  // its place in the store; 0 for a version an older program kept
  // Its content's size and checksum; `recorded` is false where they are not
  // known (kept by an older program): its lines are never taken then.
  bool recorded = false;
  std::uint64_t size = 0, sum = 0;
  // The file as it was when its content was last compared (`checked`, in
  // nanoseconds since the epoch), for a quick look: trusted only when it had
  // not been modified for a while by then.
  ino_t ino = 0;
  timespec mtime{};
  std::int64_t checked = 0;
  // Its last line, when it ended inside one.
  std::optional<LineMark> cut;
  // For a version kept as differences: the version they are from.
  std::string base;
};

struct Version {
  std::string name;  // in the store
  VersionState state;
  bool known = true;  // its state file could be read
  bool whole = true;  // else kept as differences ("<name>.diff")
  std::filesystem::path path;
};

// Whether `a` was kept before `b` (in the same store).
bool KeptBefore(const Version& a, const Version& b) noexcept;

// When `version` was kept, from its name; nothing for a name that says no time.
std::optional<time_t> TimeKept(const Version& version);

// What a program wrote into a kept version after it was kept, against what
// its state recorded.
struct Inspection {
  bool written = false;             // it no longer holds what was recorded (times alone do not count)
  std::vector<std::string> added;   // its whole lines (ending with a line break) that were not recorded
  std::size_t removed = 0;          // recorded lines it no longer holds
  bool cutFinished = false;         // its recorded cut last line is no longer there
  VersionState next;                // what to record once taken
  std::vector<std::uint64_t> sums;  // its lines' checksums now
};

class VersionStore {
 public:
  // The store of the data file at `dataPath` (links resolved), as the
  // header says; made when missing and `create`. Nothing when there is no
  // usable store.
  static std::optional<VersionStore> Open(const std::filesystem::path& dataPath, bool create);
  // Every usable store of the data file that exists: the one beside it and
  // the one in the data home.
  static std::vector<VersionStore> All(const std::filesystem::path& dataPath);

  const std::filesystem::path& folder() const noexcept { return folder_; }

  // The versions, oldest first.
  std::vector<Version> List() const;

  // What was written into a whole Replaced or Foreign version since its
  // state was recorded. Throws FileError when it cannot be read.
  Inspection Inspect(const Version& version) const;

  // Opens a version for reading; an empty Fd when it is gone.
  Fd OpenVersion(const Version& version) const;

  // The content of a version, rebuilt from its differences where it is kept
  // so; nothing when it cannot be read or rebuilt.
  std::optional<std::string> Content(const Version& version) const;

  // Moves the file at `from` (a name in the data file's folder) into the
  // store as a version of `state` whose lines have the checksums `sums`
  // (LineSums), or with `link` links it there; on another file system it is
  // copied (and removed unless `link`). Nothing when it cannot be kept;
  // `from` is left then.
  std::optional<Version> Take(const std::filesystem::path& from, VersionState state,
                              const std::vector<std::uint64_t>& sums, bool link = false);

  // Writes `text` into the store as a new version of `kind`, readable by this
  // user only, synced. Throws FileError `Unable to create file "<version>"`
  // when it cannot be made, `Stream write error` when it cannot be written
  // whole (a full disk); nothing is left then.
  Version Keep(std::string_view text, VersionKind kind);

  // Records that the lines of `version` were taken as `inspection` found.
  void Record(Version& version, const Inspection& inspection);

  // Keeps older versions as differences, and removes the versions beyond
  // kMaxVersions, older than kMaxVersionAge, or beyond the budget of a data
  // file of `dataSize` bytes, oldest first; never one a program holds open
  // for writing or whose written lines were not taken yet, nor the newest.
  // With `all`, every version that may go goes, the newest too. Also removes what killed
  // programs left in the store.
  void Prune(std::uint64_t dataSize, bool all = false);

  // The bytes the store's files take.
  std::uint64_t Bytes() const;

 private:
  VersionStore(std::filesystem::path folder, Fd fd) : folder_(std::move(folder)), fd_(std::move(fd)) {}
  std::string NewName(VersionState& state) const;
  bool WriteState(const std::string& name, const VersionState& state) const;
  bool WriteSums(const std::string& name, const std::vector<std::uint64_t>& sums) const;
  std::optional<std::vector<std::uint64_t>> ReadSums(const std::string& name) const;
  bool WriteNew(const std::string& name, std::string_view bytes, bool sync = true) const;
  bool Compact(const Version& version, const Version& next) const;
  void Remove(const Version& version) const;
  void RemoveLeftovers(time_t now) const;

  std::filesystem::path folder_;
  Fd fd_;
};

}  // namespace quillmere::file
