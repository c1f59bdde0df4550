// The suggestion index of a data file kept in the user's cache folder, so
// that the window and quillmere-dict make it once per change of the file and
// both use it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/DataFile.h"
#include "core/WordList.h"
#include "core/file/FileMapping.h"
#include "core/file/PrivateCopy.h"
#include "find/SuggestionIndex.h"

namespace quillmere::find {

// The state of a data file an index was made from: when any of it differs,
// the file may have changed.
struct FileState {
  std::uint64_t device = 0, inode = 0, size = 0, seconds = 0, nanoseconds = 0, changeSeconds = 0, changeNanoseconds = 0;
  static FileState Of(const struct stat& st) noexcept;
  bool operator==(const FileState&) const = default;
};

// The stored index: the file's state, where its lines start, and the index's
// tables, each part with a checksum. Reading it never trusts it: the state
// must be the file's, the checksums must match, and the tables must agree
// with themselves and with the lines.
class StoredIndex {
 public:
  // The cache file for the data file `fileName` (CacheFilePath's
  // "suggestions"); empty when there is no cache folder.
  static std::string PathFor(const std::string& fileName);

  // What is stored at `path` when it was made from a file in `state`:
  // the number of lines, their starts and word list keys when `withStarts`,
  // and the tables when `withTables`,
  // each a private copy (another program replacing or cutting the cache
  // file changes nothing read from it). Nothing when there is no such file,
  // it is of another state, or it fails a check.
  static std::optional<StoredIndex> Read(const std::string& path, const FileState& state, bool withStarts,
                                         bool withTables = true);

  // The index over `source` (whose lines must be those of the file in
  // the state read), or nothing when the tables do not agree with it. The
  // pages read to check the tables are given back to the system.
  std::optional<SuggestionIndex> Index(LineSource source, std::shared_ptr<const void> keepAlive) const;

  std::size_t lines() const noexcept { return lines_; }
  // count + 1 offsets into the file; null unless read `withStarts`.
  const std::uint64_t* starts() const noexcept;
  // One word list key a line (WordList::KeysOf), when read `withStarts` and
  // stored: empty otherwise.
  std::span<const WordList::Key> keys() const noexcept;

  // How a load of the file `fileName` takes its lines' starts from the index
  // stored for it: when one is valid for the file as loaded, it is read into
  // `stored` (which must outlive the load), whose keys() then make the word
  // list without reading the lines.
  static MapLarge KeptLines(const std::string& fileName, std::shared_ptr<const StoredIndex>& stored);

  // Stores `tables` (SuggestionIndex::Tables) with `starts` (the offset of
  // each line of the file, and its size) and `keys` (WordList::KeysOf the
  // lines; empty when they are not all ended by CR LF) for the file
  // `fileName` in `state`, as `path`, through StoreCacheFile. False when it
  // could not be written.
  static bool Store(const std::string& fileName, const std::string& path, const FileState& state,
                    std::span<const std::uint64_t> starts, std::span<const WordList::Key> keys,
                    std::string_view tables);

  // The index of `lines`, read from the file `fileName` in `state` (a state
  // of all zeros: unknown): the stored one when it passes its checks, else
  // one built (see SuggestionIndex::Build) and stored when the lines are the
  // file's bytes as they are (every line ending in CR LF). `stored` tells
  // whether it was read. The keys of `words`, when it is the word list of
  // `lines`, are stored with the index. A build tells `readNoMore` the
  // ranges of lines.text() it is done with (SuggestionIndex::Build).
  static SuggestionIndex ForLines(const std::string& fileName, const FileState& state, const EntryList& lines,
                                  std::stop_token stop = {}, bool* stored = nullptr, const WordList* words = nullptr,
                                  const std::function<void(std::uint64_t, std::uint64_t)>& readNoMore = {});

 private:
  StoredIndex() = default;
  std::size_t lines_ = 0;
  std::shared_ptr<const file::PrivateCopy> starts_, keys_, tables_;
  std::shared_ptr<const file::FileMapping> mapped_;  // the starts and keys, when mapped
  const std::uint64_t* startsAt_ = nullptr;
  const WordList::Key* keysAt_ = nullptr;
};

}  // namespace quillmere::find
