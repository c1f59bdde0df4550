// quillmere-dict on a data file that crashes, other users and other programs
// have been at: a recovery copy planted beside it, a rewrite cut short, a
// headword index that no longer tells the truth, a line of hundreds of MiB.
// No lookup or import puts foreign content in place of the file or loses a
// word, and a warning names what was found.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/Run.h"
#include "tests/support/SharedFolder.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

const std::string kReal = "ক [ k ]  first\r\nখ [ kh ]  second\r\n";

std::string As(uid_t uid, gid_t gid) {
  return "setpriv --reuid " + std::to_string(uid) + " --regid " + std::to_string(gid) + " --clear-groups ";
}

std::string Dict(const std::vector<std::string>& args) {
  std::string command = ShellQuote(QUILLMERE_DICT);
  for (const auto& a : args) command.append(" ").append(ShellQuote(a));
  return command;
}

// Another user's copy in a sticky folder everyone may write to: the owner's
// lookup, dry run, import and check, and root's import, never use it, and
// each names it.
TEST(PlantedRecoveryCopy, IsNeverUsedByAnySubcommandAndIsNamed) {
  if (!IsRoot()) GTEST_SKIP() << "being other users needs root";
  TempDir dir;
  const fs::path shared = dir.path() / "tmp";
  fs::create_directory(shared);
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  ::chmod(shared.c_str(), 01777);
  const std::string path = (shared / "0-Data.txt").string(), copy = (shared / ".0-Data.txt.old").string();
  WriteFile(path, kReal);
  ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
  WriteFile((shared / "list.tsv").string(), "গ\tg\tadded\n");
  ASSERT_EQ(InChild([&] {
              if (!BecomeUser(4242, 4242)) return 4;
              WriteFile(copy, "planted [ p ]  not the owner's words\r\n");
              return 0;
            }),
            0);
  const std::string warning = "quillmere-dict: warning: a recovery copy \"" + copy +
                              "\" was not made by this version of Quillmere and was not used; remove it or move it "
                              "away\n";
  const std::string f = "--file=" + path;
  struct Step {
    std::string who, command, out, data;
  } steps[] = {
      {As(kOwner, kOwner), Dict({f, "lookup", "ক"}), "ক [ k ]  first\n", kReal},
      {As(kOwner, kOwner), Dict({f, "import", "--dry-run", (shared / "list.tsv").string()}), "", kReal},
      {As(kOwner, kOwner), Dict({f, "import", (shared / "list.tsv").string()}), "", kReal + "গ [ g ]  added\r\n"},
      {"", Dict({f, "import", (shared / "list.tsv").string()}), "", kReal + "গ [ g ]  added\r\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.who + s.command);
    const Outcome o = RunShell(dir, s.who + s.command, 30);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.err.starts_with(warning)) << o.err;
    if (!s.out.empty()) {
      EXPECT_EQ(o.out, s.out);
    }
    EXPECT_EQ(ReadFile(path), s.data);
  }
  const Outcome check = RunShell(dir, As(kOwner, kOwner) + Dict({"--file=" + path, "check"}), 30);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("beside the file: \".0-Data.txt.old\" (38 bytes, user 4242): not used by this version"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(ReadFile(copy), "planted [ p ]  not the owner's words\r\n");
}

// A rewrite cut short, read through the program: lookups and a dry run read
// what it stands for and write nothing, also from a read-only mount; an
// import finishes or undoes it and adds its word.
TEST(InterruptedRewrite, LookupsReadItWholeAndOnlyAnImportPutsItRight) {
  if (!IsRoot()) GTEST_SKIP() << "cutting a rewrite short needs another user";
  TempDir dir;
  const InterruptedSave save(dir);
  ASSERT_TRUE(save.cut);
  const fs::path& shared = save.folder;
  const std::string& path = save.path;
  const std::string raw = ReadFile(path);
  WriteFile(dir.File("list.tsv"), "নতুন\tnotun\tnew\n");
  const fs::path ro = dir.path() / "ro";
  fs::create_directory(ro);
  ASSERT_EQ(::mount(shared.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

  bool rewritten = false;
  for (const std::string& file : {path, (ro / "0-Data.txt").string()}) {
    const Outcome first = RunDict(dir, {"--file", file, "lookup", "শব্দ0"}, 30);
    EXPECT_EQ(first.out, "শব্দ0 [ shobdo ]  a word of the dictionary, number 0\n");
    const Outcome last = RunDict(dir, {"--file", file, "lookup", "-p", "শব্দ5999"}, 30);
    const Outcome count = RunDict(dir, {"--file", file, "search", "--count", "dictionary"}, 30);
    rewritten = count.out == "6000\n";
    EXPECT_TRUE(rewritten || count.out == "3000\n") << count.out;
    EXPECT_EQ(last.status, rewritten ? 0 : 1);
    // Suggestions read it too, without a failure or a line twice.
    const Outcome suggest = RunDict(dir, {"--file", file, "suggest", "--tsv", "শব্দ0"}, 60);
    EXPECT_EQ(suggest.status, 0) << suggest.err;
    std::size_t exact = 0;
    for (std::size_t at = 0; (at = suggest.out.find("\texact\t", at)) != std::string::npos; ++at) ++exact;
    EXPECT_EQ(exact, 1u) << suggest.out;
    EXPECT_NE(first.err.find("held a save that was interrupted; read as "), std::string::npos) << first.err;
    const Outcome dry = RunDict(dir, {"--file", file, "import", "--dry-run", "list.tsv"}, 30);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(dry.out.starts_with("1 added, 0 already present")) << dry.out;
  }
  EXPECT_TRUE(ReadFile(path) == raw);
  const Outcome readOnly = RunDict(dir, {"--file", (ro / "0-Data.txt").string(), "import", "list.tsv"}, 30);
  EXPECT_EQ(readOnly.status, 2);
  EXPECT_EQ(readOnly.err, "quillmere-dict: Unable to create file \"" + (ro / "0-Data.txt").string() + "\"\n");
  ::umount(ro.c_str());

  const Outcome import = RunDict(dir, {"--file", path, "import", "list.tsv"}, 30);
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.err.find("held a save that was interrupted; "), std::string::npos) << import.err;
  EXPECT_FALSE(HoldsInterruptedRewrite(path));
  EXPECT_EQ(RunDict(dir, {"--file", path, "lookup", "নতুন"}).out, "নতুন [ notun ]  new\n");
  const Outcome check = RunDict(dir, {"--file", path, "check"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.err, path + ": " + (rewritten ? "6,001" : "3,001") + " lines, 0 problems\n");
}

// --- The headword index ---

struct Large {
  TempDir dir;
  std::string path = dir.File("0-Data.txt");
  std::string text;
  fs::path cache = dir.path() / ".cache" / "quillmere";
  Large() {
    for (int i = 0; text.size() < (9u << 19); ++i)
      text += "ফিলার" + std::to_string(i) + " [ filar ]  " + std::string(100, 'x') + "\r\n";
    text += "খোঁজ [ khonj ]  the word looked up\r\n";
    WriteFile(path, text);
  }
  std::string Lookup(const std::string& word) const { return RunDict(dir, {"lookup", word}, 60).out; }
  std::string Stored() const {
    for (const auto& e : fs::directory_iterator(cache))
      if (e.path().extension() == ".idx") return e.path().string();
    return {};
  }
};

// An edit in place that keeps the size and puts the modification time back:
// the change time still tells, and the index is made again.
TEST(HeadwordIndex, AnEditThatKeepsSizeAndTimeIsSeen) {
  Large l;
  EXPECT_EQ(l.Lookup("খোঁজ"), "খোঁজ [ khonj ]  the word looked up\n");
  struct stat before {};
  ASSERT_EQ(::stat(l.path.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string line = "ফিলার7 [ filar ]  " + std::string(100, 'x') + "\r\n";
  std::string edited = "নদী [ nodi ]  " + std::string(line.size() - 20, 'r') + "\r\n";
  edited.resize(line.size() - 2, 'r');
  edited += "\r\n";
  ASSERT_EQ(edited.size(), line.size());
  const std::size_t at = l.text.find(line);
  const int fd = ::open(l.path.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, edited.data(), edited.size(), static_cast<off_t>(at)), static_cast<ssize_t>(edited.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_EQ(l.Lookup("নদী"), edited.substr(0, edited.size() - 2) + "\n");
  EXPECT_EQ(l.Lookup("ফিলার7"), "");
}

// Bits flipped anywhere in the stored index: every lookup still gives the
// file's lines, and an index that fails its checks is made again.
TEST(HeadwordIndex, FlippedBitsNeverChangeAnAnswer) {
  Large l;
  EXPECT_EQ(l.Lookup("খোঁজ"), "খোঁজ [ khonj ]  the word looked up\n");
  const std::string stored = l.Stored(), good = ReadFile(stored);
  ASSERT_GT(good.size(), 100000u);
  std::mt19937 rng(std::random_device{}());
  // The header, the table of blocks, the entries, and then anywhere.
  std::vector<std::size_t> places{8 * 3, 8 * 10, 120, 130, good.size() - 8, good.size() - 1};
  for (int i = 0; i < 2; ++i) places.push_back(rng() % good.size());
  for (const std::size_t at : places) {
    SCOPED_TRACE(at);
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ (1 << (rng() % 8)));
    WriteFile(stored, bad);
    EXPECT_EQ(l.Lookup("খোঁজ"), "খোঁজ [ khonj ]  the word looked up\n");
    EXPECT_EQ(l.Lookup("নেই"), "");
  }
  // Every offset broken at once, and the table of blocks: caught, whichever block a lookup reads.
  std::string bad = good;
  for (std::size_t at = good.size() - 1; at > 200; at -= 16) bad[at] ^= 0x40;
  WriteFile(stored, bad);
  EXPECT_EQ(l.Lookup("খোঁজ"), "খোঁজ [ khonj ]  the word looked up\n");
  EXPECT_TRUE(ReadFile(stored) == good);
}

// A lookup killed while it stores the index (as soon as its temporary file
// appears) leaves that file; the next lookup removes it.
TEST(HeadwordIndex, ALookupKilledWhileStoringLeavesNothingForLong) {
  Large l;
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(l.cache))
      if (e.path().extension() == ".tmp") found.push_back(e.path().filename());
    return found;
  };
  bool left = false;
  for (int tries = 0; tries < 50 && !left; ++tries) {
    fs::remove_all(l.cache);
    fs::create_directories(l.cache);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, l.cache.c_str(), IN_CREATE), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", l.dir.path().c_str(), 1);
      ::execl(QUILLMERE_DICT, "quillmere-dict", "--file", l.path.c_str(), "lookup", "খোঁজ", nullptr);
      ::_exit(127);
    }
    pollfd event{watch, POLLIN, 0};
    if (::poll(&event, 1, 30000) == 1) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(watch);
    left = !temporaries().empty();
  }
  ASSERT_TRUE(left) << "no lookup was killed while storing";
  EXPECT_EQ(l.Lookup("খোঁজ"), "খোঁজ [ khonj ]  the word looked up\n");
  EXPECT_TRUE(temporaries().empty());
}

// A line of 160 MiB (a hole in a sparse file, no line break) among others:
// lookups of the words around it, exact and by prefix, with the index and
// without it, find them in bounded memory.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory needs more than any limit: the lookups are
// only checked for their answers, on a shorter line.
constexpr off_t kHoleMiB = 24;
const std::string kLimit;
#else
constexpr off_t kHoleMiB = 160;
const std::string kLimit = "ulimit -d 65536; ";  // 64 MiB of data
#endif

TEST(Lookup, ALineOfHundredsOfMebibytesIsNeverHeld) {
  TempDir dir;
  const std::string path = dir.File("0-Data.txt");
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string before = "আগে [ age ]  before\r\n", after = "\r\nপরে [ pore ]  after\r\n";
    ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    const off_t hole = static_cast<off_t>(before.size()) + (kHoleMiB << 20);
    ASSERT_EQ(::pwrite(fd, after.data(), after.size(), hole), static_cast<ssize_t>(after.size()));
    ::close(fd);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lookup", "পরে"}, {"lookup", "-p", "প"}, {"lookup", "আগে"}, {"lookup", "-p", "আ"}}) {
    SCOPED_TRACE(args.back());
    const Outcome o = RunShell(dir, kLimit + Dict(args), 120);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, args.back().starts_with("প") ? "পরে [ pore ]  after\n" : "আগে [ age ]  before\n");
  }
}

}  // namespace
}  // namespace quillmere::testing
