// Finding entries by headword without loading the whole dictionary.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere::cli {

// Reads the data file `fileName` in blocks and calls `onLine` with each line
// (without its line break) whose headword (HeadwordOf) is `word`, or with
// `prefix` begins with `word`, in file order, until `onLine` gives false.
// An empty word or one holding '[' matches nothing. Gives the number of
// lines passed to `onLine`. Throws FileError `Unable to open file
// "<fileName>"` when the file cannot be opened or read; a missing file is
// one that cannot be opened.
std::size_t ScanHeadwords(const std::string& fileName, std::string_view word, bool prefix,
                          const std::function<bool(std::string_view)>& onLine);

}  // namespace quillmere::cli
