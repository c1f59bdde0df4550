// quillmere-dict import racing editors that take no lock: one that saves in
// place and pauses in the middle of its save, and one that saves by renaming
// a new file over the dictionary. Once the next command that writes has run, no line the
// editor wrote is missing and no line its pause cut short is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/EntryList.h"
#include "core/EntryOrder.h"
#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string Dictionary(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "শব্দ" + std::to_string(i) + " [ shobdo ]  word number " + std::to_string(i) + "\r\n";
  return text;
}

// The sorted lines of `text` and `more`.
std::string Sorted(const std::string& text, const std::string& more) {
  return std::string(SortEntries(EntryList::FromText(text), std::vector<std::string>{more}).text());
}

const std::string kImported = "নতুন [ notun ]  new";

// A memory file system when there is one: the saves' syncs cost nothing
// there, and the races are the same.
std::filesystem::path FastFolder() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
             ? std::filesystem::path("/dev/shm")
             : std::filesystem::temp_directory_path();
}

struct PauseCase {
  const char* name;
  double seconds;
  bool midLine;  // else at the end of a line
};

// Runs `scenario` for each case in a process of its own, all at once; gives
// what failed.
template <typename Case, typename Scenario>
std::vector<std::string> InParallel(const std::vector<Case>& cases, Scenario scenario) {
  std::vector<std::pair<pid_t, int>> running;
  for (const Case& c : cases) {
    int report[2];
    if (::pipe(report) != 0) return {"no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      const std::string failure = scenario(c);
      const ssize_t ignored = ::write(report[1], failure.data(), failure.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(report[1]);
    running.emplace_back(pid, report[0]);
  }
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < running.size(); ++i) {
    std::string failure;
    char buffer[4096];
    for (ssize_t n; (n = ::read(running[i].second, buffer, sizeof buffer)) > 0;) failure.append(buffer, n);
    ::close(running[i].second);
    int status = 0;
    ::waitpid(running[i].first, &status, 0);
    if (!failure.empty()) failures.push_back(std::string(cases[i].name) + ": " + failure);
  }
  return failures;
}

// An editor that saves `text` in place, as nano does, but stops for
// `c.seconds` after the first half (inside a line or at a line's end), while
// an import runs; then one lookup. The dictionary holds every line of the
// editor's save and the imported line, and nothing else.
std::string PauseDuringImport(const PauseCase& c) {
  TempDir dir(FastFolder());
  const std::string path = dir.File("0-Data.txt");
  const std::string old = Dictionary(5000);
  const std::string saved = old + "সম্পাদক [ shompadok ]  the editor's own line\r\n";
  WriteFile(path, old);
  WriteFile(dir.File("new.tsv"), "নতুন\tnotun\tnew\n");
  std::size_t half = saved.find("\r\n", saved.size() / 2) + 2;
  if (c.midLine) half += 20;
  int started[2];
  if (::pipe(started) != 0) return "no pipe";
  const pid_t editor = ::fork();
  if (editor == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, saved.data(), half) != static_cast<ssize_t>(half)) ::_exit(1);
    if (::write(started[1], "x", 1) != 1) ::_exit(1);
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    const std::size_t rest = saved.size() - half;
    ::_exit(::write(fd, saved.data() + half, rest) == static_cast<ssize_t>(rest) ? 0 : 1);
  }
  char go;
  if (::read(started[0], &go, 1) != 1) return "the editor did not start";
  const Outcome import = RunDict(dir, {"import", "new.tsv"}, 60);
  // What the import saved lacks the editor's line when it took the file cut
  // short, the editor still paused (it writes on into the version kept).
  const bool tookItCutShort = ReadFile(path) != Sorted(saved, kImported);
  int status = 0;
  ::waitpid(editor, &status, 0);
  if (import.status != 0) return "import: " + import.err;
  // A command that only reads leaves the dictionary as the import wrote it.
  const std::string imported = ReadFile(path);
  const Outcome lookup = RunDict(dir, {"lookup", "নতুন"}, 60);
  if (lookup.status != 0) return "lookup: " + lookup.err;
  if (ReadFile(path) != imported) return "a lookup wrote the dictionary";
  const Outcome merge = RunDict(dir, {"versions", "--merge"}, 60);
  if (merge.status != 0) return "versions --merge: " + merge.err;
  if (ReadFile(path) != Sorted(saved, kImported)) {
    const EntryList now = EntryList::FromText(ReadFile(path));
    return std::to_string(now.size()) + " lines, not " + std::to_string(EntryList::FromText(saved).size() + 1);
  }
  // When the import took the file cut short, the lookup said what waits and
  // the merge what came back.
  if (tookItCutShort &&
      (lookup.err.find("wait to be taken") == std::string::npos || merge.err.find("came back") == std::string::npos))
    return "not told: " + lookup.err + merge.err;
  return "";
}

TEST(LateWriter, AnEditorThatPausesInItsSaveLosesNoLineOnceTheNextCommandRan) {
  const std::vector<PauseCase> cases{
      {"MidLine1600ms", 1.6, true},
      {"MidLine3000ms", 3.0, true},
      {"LineEnd600ms", 0.6, false},
      {"LineEnd300ms", 0.3, false},
  };
  for (const std::string& failure : InParallel(cases, PauseDuringImport)) ADD_FAILURE() << failure;
}

// An editor that saves by writing a new file and renaming it over the
// dictionary (gedit's way), at random moments while an import runs: its save
// is never lost, and the import's line is kept unless the editor's rename
// came after the import's save, as any later save would.
TEST(LateWriter, AnEditorThatRenamesItsSaveOverTheDictionaryIsNeverLost) {
  TempDir dir(FastFolder());
  const std::string path = dir.File("0-Data.txt");
  const std::string old = Dictionary(4000);
  WriteFile(dir.File("new.tsv"), "নতুন\tnotun\tnew\n");
  WriteFile(path, old);
  auto spread = Clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    RunDict(dir, {"import", "new.tsv"});
    spread = std::min(spread, 2 * (Clock::now() - start));
  }
  std::mt19937_64 rng(std::random_device{}());
  int lostImports = 0;
  const int trials = 20;
  for (int trial = 0; trial < trials; ++trial) {
    WriteFile(path, old);
    const std::string saved = old + "সম্পাদক" + std::to_string(trial) + " [ s ]  the editor's line\r\n";
    const auto at = Clock::now() + Clock::duration(rng() % spread.count());
    const pid_t editor = ::fork();
    if (editor == 0) {
      const std::string next = dir.File(".goutputstream-" + std::to_string(trial));
      WriteFile(next, saved);
      std::this_thread::sleep_until(at);
      ::_exit(::rename(next.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    const Outcome import = RunDict(dir, {"import", "new.tsv"}, 60);
    int status = 0;
    ::waitpid(editor, &status, 0);
    ASSERT_EQ(import.status, 0) << import.err;
    RunDict(dir, {"versions", "--merge"}, 60);  // the next command that writes
    const std::string now = ReadFile(path);
    if (now == saved) {
      ++lostImports;  // the editor's rename came last
    } else {
      ASSERT_TRUE(now == Sorted(saved, kImported)) << "trial " << trial << ": " << now.size() << " bytes";
    }
  }
  EXPECT_LT(lostImports, trials);
  std::printf("%d trials: every editor's save kept; %d imports' lines replaced by an editor's later rename\n", trials,
              lostImports);
}

}  // namespace
}  // namespace quillmere::testing
