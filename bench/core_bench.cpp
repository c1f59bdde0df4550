// Benchmarks of the dictionary core on generated data files, each beside a
// peer measured in the same run (memchr, grep, sort).
//
// The files come from quillmere_gen: $QUILLMERE_BENCH_DATA/lines-<N>.txt
// (scripts/bench.sh makes them).
#include <unistd.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/BenchData.h"
#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/DescriptionSearch.h"
#include "core/NewWordBatch.h"
#include "core/WordList.h"
#include "core/kept/HistoryRecorder.h"

using quillmere::kept::HistoryFile;
using quillmere::kept::HistoryRecorder;
using quillmere::kept::kHistoryFileName;
using quillmere::kept::Now;

namespace {

using namespace quillmere;
using quillmere::bench::DataPath;
using quillmere::bench::Loaded;

void SetBytes(benchmark::State& state, const EntryList& lines) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.text().size()));
}

void Shell(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// --- Load ---

void BM_Load(benchmark::State& state) {
  const std::string path = DataPath(state.range(0));
  for (auto _ : state) {
    EntryList lines;
    LoadDataFile(path, lines);
    WordList words(lines);
    benchmark::DoNotOptimize(words.size());
  }
  SetBytes(state, Loaded(state.range(0)));
}

void BM_WordListBuild(benchmark::State& state) {
  const EntryList& lines = Loaded(state.range(0));
  WordList words;
  for (auto _ : state) {
    words.Rebuild(lines);
    benchmark::DoNotOptimize(words.size());
  }
}

void BM_Peer_WcL(benchmark::State& state) { Shell(state, "wc -l '" + DataPath(state.range(0)) + "' > /dev/null"); }

// --- Lookup ---

// A keystroke whose text begins no headword: the whole list is scanned.
void BM_PrefixNoMatch(benchmark::State& state) {
  const WordList words(Loaded(state.range(0)));
  const std::string text = "\xE0\xA7\xB0\xE0\xA6\x95";  // U+09F0, never first in a word
  for (auto _ : state) benchmark::DoNotOptimize(words.FindPrefix(text));
}

// --- Description search ---

void Search(benchmark::State& state, const std::string& query, bool withText) {
  const EntryList& lines = Loaded(state.range(0));
  std::size_t count = 0;
  for (auto _ : state) {
    if (withText) {
      SearchResult r = SearchDescriptions(query, lines);
      count = static_cast<std::size_t>(r.count);
      benchmark::DoNotOptimize(r.text.data());
    } else {
      count = FindMatchingLines(query, lines).size();
    }
  }
  state.counters["matches"] = static_cast<double>(count);
  SetBytes(state, lines);
}

void BM_SearchRareWord(benchmark::State& state) { Search(state, "quixotic", false); }
void BM_SearchBengali(benchmark::State& state) { Search(state, "কলম", false); }
void BM_SearchE(benchmark::State& state) { Search(state, "e", true); }

// The floor for any scan: memchr over the same bytes for a byte that is not there.
void BM_Peer_Memchr(benchmark::State& state) {
  const EntryList& lines = Loaded(state.range(0));
  const std::string_view text = lines.text();
  for (auto _ : state) benchmark::DoNotOptimize(std::memchr(text.data(), '\x01', text.size()));
  SetBytes(state, lines);
}

void BM_Peer_GrepE(benchmark::State& state) {
  Shell(state, "LC_ALL=C grep -F -i e '" + DataPath(state.range(0)) + "' > /tmp/quillmere-bench-grep.out");
  std::remove("/tmp/quillmere-bench-grep.out");
}

// A fresh folder for one benchmark's files, removed after it.
struct BenchFolder {
  std::string path = "/tmp/quillmere-bench-XXXXXX";
  BenchFolder() {
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~BenchFolder() { std::filesystem::remove_all(path); }
};

// --- Commit ---
// Each goes the whole way of Ok: lock, read the file again, merge, write.

// Puts the file in place and on disk, as it is long before the user presses Ok.
void WriteText(const std::string& path, std::string_view text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0 ||
      ::fsync(::fileno(f)) != 0 || std::fclose(f) != 0)
    std::abort();
}

const std::vector<std::string> kAdded{"নতুন [ notun ]  new", "শব্দ [ shobdo ]  word", "apple [ apel ]  a fruit"};

// Commits `added` over a file holding `fileText`, which this program last
// saw as `known`; the file is put back between iterations.
void Commit(benchmark::State& state, const EntryList& known, std::string_view fileText,
            const std::vector<std::string>& added) {
  const BenchFolder dir;  // with the versions the commits keep
  const std::string out = dir.path + "/0-Data.txt";
  for (auto _ : state) {
    state.PauseTiming();
    WriteText(out, fileText);
    state.ResumeTiming();
    benchmark::DoNotOptimize(CommitToDataFile(out, known, added).written.size());
  }
}

// Ok on the loaded (unsorted) lines with nothing added.
void BM_CommitUnsorted(benchmark::State& state) {
  const EntryList& lines = Loaded(state.range(0));
  Commit(state, lines, lines.text(), {});
}

// The usual commit: a dictionary in order, unchanged since it was read, and a
// few new words.
void BM_CommitSortedPlusFew(benchmark::State& state) {
  const EntryList sorted = SortEntries(Loaded(state.range(0)), {});
  Commit(state, sorted, sorted.text(), kAdded);
}

// The same after another copy committed three words of its own: the file's
// lines are merged instead.
void BM_CommitMergingAnotherCopys(benchmark::State& state) {
  const EntryList sorted = SortEntries(Loaded(state.range(0)), {});
  const std::vector<std::string> theirs{"কলম [ kolom ]  pen", "zebra [ zibra ]  an animal", "মাছ [ mach ]  fish"};
  const EntryList file = SortEntries(sorted, theirs);
  Commit(state, sorted, file.text(), kAdded);
}

void BM_SortOnly(benchmark::State& state) {
  const EntryList& lines = Loaded(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(SortEntries(lines, {}).size());
}

void BM_Peer_SortF(benchmark::State& state) {
  Shell(state, "LC_ALL=C sort -f '" + DataPath(state.range(0)) + "' -o /tmp/quillmere-bench-sort.out");
  std::remove("/tmp/quillmere-bench-sort.out");
}

// --- History ---

// Recording a lookup as the window does, on its own thread: the time and
// headword queued for the recorder's thread, which meanwhile writes and
// syncs them.
void BM_RecordLookup(benchmark::State& state) {
  BenchFolder dir;
  HistoryRecorder recorder(dir.path + "/" + kHistoryFileName);
  for (auto _ : state) recorder.Record({Now(), "জলবায়ু"});
  recorder.Flush(std::chrono::minutes(1));  // after the timed loop
}

// Peer: what the recorder's thread does for each lookup, and the window would
// wait for without it: the record appended under the lock and synced.
void BM_Peer_AppendSynced(benchmark::State& state) {
  BenchFolder dir;
  HistoryFile history(dir.path + "/" + kHistoryFileName);
  for (auto _ : state) history.Record({Now(), "জলবায়ু"});
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(110000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_WordListBuild)->Apply(Sizes);
BENCHMARK(BM_Peer_WcL)->Apply(Sizes);
BENCHMARK(BM_PrefixNoMatch)->Apply(Sizes);
BENCHMARK(BM_SearchRareWord)->Apply(Sizes);
BENCHMARK(BM_SearchBengali)->Apply(Sizes);
BENCHMARK(BM_Peer_Memchr)->Apply(Sizes);
BENCHMARK(BM_SearchE)->Apply(Sizes);
BENCHMARK(BM_Peer_GrepE)->Apply(Sizes);
BENCHMARK(BM_SortOnly)->Apply(Sizes);
BENCHMARK(BM_CommitUnsorted)->Apply(Sizes);
BENCHMARK(BM_CommitSortedPlusFew)->Apply(Sizes);
BENCHMARK(BM_CommitMergingAnotherCopys)->Apply(Sizes);
BENCHMARK(BM_Peer_SortF)->Apply(Sizes);
BENCHMARK(BM_RecordLookup)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Peer_AppendSynced)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
