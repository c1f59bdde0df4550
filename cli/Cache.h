// Files in the user's cache folder that speed up lookups in a data file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere::cli {

// The cache file of kind `kind` for the data file `fileName`:
// $XDG_CACHE_HOME/quillmere/<kind>-<hash of the absolute name>.idx, or
// ~/.cache/quillmere/...; empty when there is no cache folder.
std::string CacheFilePath(const std::string& fileName, std::string_view kind);

// Writes `parts` one after the other as the file `path` (its folder created
// when missing), through a temporary file held while written and renamed over
// it, so that a reader sees the old file or the whole new one. A failure
// leaves no file behind; false then, which callers may ignore: a cache is
// only a help.
bool StoreCacheFile(const std::string& path, std::initializer_list<std::string_view> parts);

}  // namespace quillmere::cli
