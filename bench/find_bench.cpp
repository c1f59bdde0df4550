// Benchmarks of the suggestion engine on generated data files: the time of
// one query (p50, p95, max over 1,000 mixed queries, in process), the
// index's build and its size beside the file's.
//
// The files come from quillmere_gen: $QUILLMERE_BENCH_DATA/lines-<N>.txt
// (scripts/bench.sh makes them).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "bench/BenchData.h"
#include "core/DataFile.h"
#include "core/WordList.h"
#include "find/Meaning.h"
#include "find/SuggestionIndex.h"

namespace {

using namespace quillmere;
using quillmere::bench::DataPath;
using quillmere::bench::Loaded;

const find::SuggestionIndex& Index(std::int64_t lines) {
  static std::map<std::int64_t, find::SuggestionIndex> cache;
  auto it = cache.find(lines);
  if (it == cache.end()) it = cache.emplace(lines, find::SuggestionIndex::Build(Loaded(lines))).first;
  return it->second;
}

// 1,000 queries of the kinds a user types, from random lines: a whole
// headword, its beginning (typing in progress), one letter exchanged for
// another of its sound, an inflection ending added, the pronunciation, the
// pronunciation with a vowel and an aspirate changed, an English word of the
// description, and Latin letters that match nothing.
std::vector<std::string> MixedQueries(const EntryList& lines) {
  std::mt19937_64 rng(15);
  const auto pick = [&]() { return lines[rng() % lines.size()]; };
  const std::vector<std::string> endings{"টি", "গুলো", "কে", "ের", "তে", "দের"};
  std::vector<std::string> queries;
  for (int i = 0; queries.size() < 1000; ++i) {
    const std::string_view line = pick();
    const EntryFields parts = FieldsOf(line);
    const std::string head(parts.headword), pron(parts.pronunciation);
    if (head.empty()) continue;
    switch (i % 8) {
      case 0:
        queries.push_back(head);
        break;
      case 1:
        queries.push_back(head.substr(0, std::min<std::size_t>(head.size(), 6)));
        break;
      case 2: {
        std::string q = head;
        if (const std::size_t at = q.find("ি"); at != std::string::npos) q.replace(at, 3, "ী");
        queries.push_back(q);
        break;
      }
      case 3:
        queries.push_back(head + endings[rng() % endings.size()]);
        break;
      case 4:
        queries.push_back(pron);
        break;
      case 5: {
        std::string q = pron;
        if (const std::size_t at = q.find('o'); at != std::string::npos) q[at] = 'a';
        if (const std::size_t at = q.find('h'); at != std::string::npos) q.erase(at, 1);
        queries.push_back(q);
        break;
      }
      case 6: {
        const std::string_view d = parts.description;
        const std::size_t end = d.find_first_of(" ,;");
        queries.emplace_back(d.substr(0, end));
        break;
      }
      case 7:
        queries.push_back("qzxvkw" + std::to_string(i));
        break;
    }
  }
  return queries;
}

double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, int p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// Each iteration runs every query once; the counters give the distribution
// of one query's time: elapsed, and the thread's CPU time (which the other
// programs of a shared machine do not lengthen).
void BM_SuggestMixed(benchmark::State& state) {
  const EntryList& lines = Loaded(state.range(0));
  const find::SuggestionIndex& index = Index(state.range(0));
  const std::vector<std::string> queries = MixedQueries(lines);
  std::vector<double> ms, cpu;
  for (auto _ : state) {
    for (const std::string& q : queries) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = ThreadCpuMs();
      benchmark::DoNotOptimize(index.Suggest(q, 10));
      cpu.push_back(ThreadCpuMs() - cpuStart);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  if (std::getenv("KINDS")) {
    for (int k = 0; k < 8; ++k) {
      std::vector<double> v;
      for (std::size_t i = k; i < queries.size(); i += 8) v.push_back(cpu[i]);
      std::printf("kind %d cpu p50 %.2f p95 %.2f max %.2f\n", k, Percentile(v, 50), Percentile(v, 95),
                  Percentile(v, 100));
    }
  }
  state.counters["p50_ms"] = Percentile(ms, 50);
  state.counters["p95_ms"] = Percentile(ms, 95);
  state.counters["max_ms"] = Percentile(ms, 100);
  state.counters["cpu_p95_ms"] = Percentile(cpu, 95);
}

void BM_Build(benchmark::State& state) {
  const EntryList& lines = Loaded(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const find::SuggestionIndex index = find::SuggestionIndex::Build(lines);
    bytes = index.MemoryBytes();
  }
  state.counters["index_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["file_MiB"] = static_cast<double>(lines.text().size()) / (1 << 20);
  state.counters["index_per_file"] = static_cast<double>(bytes) / static_cast<double>(lines.text().size());
}

BENCHMARK(BM_SuggestMixed)->Arg(110000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Build)->Arg(110000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
