// Helpers shared by the fuzz targets.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"

// A failed check aborts, so libFuzzer reports it and keeps the input.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (false)

namespace quillmere::fuzz {

// Up to `max` strings of any bytes, each ended by a backslash and one more
// byte (a doubled backslash is a backslash), as FuzzedDataProvider reads them.
inline std::vector<std::string> ConsumeStrings(FuzzedDataProvider& in, std::size_t max) {
  std::vector<std::string> out;
  while (out.size() < max && in.remaining_bytes() > 0) out.push_back(in.ConsumeRandomLengthString());
  return out;
}

inline std::vector<std::string> ToLines(const EntryList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

// Writes `bytes` as the whole file `path`, dated an hour back: a file written
// long before it is read, which loading and committing need not wait for
// (they wait a moment for one just written that looks cut short).
inline void WriteOldFile(const std::string& path, std::string_view bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.flush().good());
  }
  const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  FUZZ_CHECK(::utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0) == 0);
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the process's own under the temporary directory, removed when
// the process ends normally.
class ProcessTempDir {
 public:
  ProcessTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmere-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = tmpl;
  }
  ~ProcessTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quillmere::fuzz
