// Helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <vector>

#include "EntryList.h"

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
