// The versions of the data file that saves replaced, kept in a store of their
// own, so that a program still writing the old file writes on into a kept
// file instead of into nothing, and so that the user can go back to one.
//
// The store is the folder ".<name>.versions" beside the data file when that
// is a folder of this user that nobody else may enter (made so when missing),
// else a folder of this user in the data home (DataHome()/versions/<name>-
// <hash of the file's path>). Each version is a file named after the UTC time
// it was kept, with a small state file "<version>.state" beside it that says
// how it came there and what it held when its lines were last taken into the
// dictionary.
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
// kMaxVersionAge.
inline constexpr std::size_t kMaxVersions = 10;
inline constexpr std::chrono::hours kMaxVersionAge{24 * 30};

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

// What a kept version held when its lines were last taken into the dictionary.
struct VersionState {
  VersionKind kind = VersionKind::Copy;
  // The size and modification time of what was taken; a Foreign version's
  // lines were never taken (`taken` is false).
  bool taken = true;
  std::uint64_t size = 0;
  timespec mtime{};
  // Its last line, when it ended inside one.
  std::optional<LineMark> cut;
};

struct Version {
  std::string name;  // in the store; names sort oldest first
  VersionState state;
  bool known = true;  // its state file could be read
  std::filesystem::path path;
};

// When `version` was kept, from its name; nothing for a name that says no time.
std::optional<time_t> TimeKept(const Version& version);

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

  // Whether a Replaced or Foreign version no longer holds what its state
  // says was taken from it: a program wrote into it after it was kept.
  bool Changed(const Version& version) const;

  // Opens a version for reading; an empty Fd when it is gone.
  Fd OpenVersion(const Version& version) const;

  // Moves the file at `from` (a name in the data file's folder) into the
  // store as a version of `state`, or with `link` links it there; on another
  // file system it is copied (and removed unless `link`). Nothing when it
  // cannot be kept; `from` is left then.
  std::optional<Version> Take(const std::filesystem::path& from, const VersionState& state, bool link = false);

  // Writes `text` into the store as a new version of `kind`, readable by this
  // user only, synced. Throws FileError `Unable to create file "<version>"`
  // when it cannot be made, `Stream write error` when it cannot be written
  // whole (a full disk); nothing is left then.
  Version Keep(std::string_view text, VersionKind kind);

  // Records that the lines of `version` were taken as `state` says.
  void Record(Version& version, const VersionState& state);

  // Removes the versions beyond kMaxVersions and older than kMaxVersionAge,
  // except one that changed since its lines were taken, and what killed
  // programs left in the store.
  void Prune();

 private:
  VersionStore(std::filesystem::path folder, Fd fd) : folder_(std::move(folder)), fd_(std::move(fd)) {}
  std::string NewName();
  bool WriteState(const std::string& name, const VersionState& state, bool replace);

  std::filesystem::path folder_;
  Fd fd_;
};

}  // namespace quillmere::file
