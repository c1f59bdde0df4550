// The generated data files the benchmarks read: quillmere_gen's
// $QUILLMERE_BENCH_DATA/lines-<N>.txt (scripts/bench.sh makes them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/DataFile.h"

namespace quillmere::bench {

inline std::string DataPath(std::int64_t lines) {
  const char* dir = std::getenv("QUILLMERE_BENCH_DATA");
  return std::string(dir ? dir : "benchdata") + "/lines-" + std::to_string(lines) + ".txt";
}

// The file of `lines` lines, loaded once and shared by the benchmarks; the
// program ends when it is missing.
inline const EntryList& Loaded(std::int64_t lines) {
  static std::map<std::int64_t, EntryList> cache;
  auto it = cache.find(lines);
  if (it == cache.end()) {
    EntryList list;
    if (LoadDataFile(DataPath(lines), list) != LoadOutcome::Loaded) {
      std::fprintf(stderr, "missing %s: run scripts/bench.sh\n", DataPath(lines).c_str());
      std::exit(1);
    }
    it = cache.emplace(lines, std::move(list)).first;
  }
  return it->second;
}

}  // namespace quillmere::bench
