// Files in the user's cache folder that speed up lookups in a data file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere {

// The cache file of kind `kind` for the data file `fileName`:
// $XDG_CACHE_HOME/quillmere/<kind>-<hash of the absolute name>.idx, or
// ~/.cache/quillmere/...; empty when there is no cache folder.
std::string CacheFilePath(const std::string& fileName, std::string_view kind);

// Writes `parts` one after the other as the file `path` (its folder created
// when missing), the cache file of the data file `fileName`, through a
// temporary file held while written and renamed over it, so that a reader
// sees the old file or the whole new one. A failure leaves no file behind;
// false then, which callers may ignore: a cache is only a help. Then notes
// beside it which data file it serves (source-<hash>.path) and prunes the
// folder (PruneCache).
bool StoreCacheFile(const std::string& fileName, const std::string& path,
                    std::initializer_list<std::string_view> parts);

// Marks the cache file open as `fd` as used now (its modification time,
// moved on at most once a day), so that PruneCache keeps it.
void MarkCacheUsed(int fd) noexcept;

// Removes from the cache folder `folder` the cache files (<kind>-<hash>.idx)
// not used for 30 days and those whose data file, as its source-<hash>.path
// names it, is gone; and the notes of sources that no cache file serves.
void PruneCache(const std::string& folder);

}  // namespace quillmere
