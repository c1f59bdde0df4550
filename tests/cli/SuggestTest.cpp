// quillmere-dict suggest, and the suggestions of a lookup that finds
// nothing, as a user runs them; the cached index trusted only when whole.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/DataFile.h"
#include "core/WordList.h"
#include "find/StoredIndex.h"
#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

const std::string kDictionary =
    "জল [ jol ]  water; any liquid like water\r\n"
    "পানি [ pani ]  water\r\n"
    "ভাষা [ bhasha ]  language\r\n"
    "বই [ boi ]  book\n"
    "লেখা [ lekha ]  to write; writing\r"
    "পুরুষ [ purush ]  man; male\r\n"
    "মন [ mon ]  mind; heart\r\n"
    "শহর [  ]  city; town";

// Runs quillmere-dict in `dir` with its cache there too, and `input` on
// standard input.
Outcome Suggest(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  WriteFile(dir.File(".in"), input);
  std::string inner = "XDG_CACHE_HOME=";
  inner.append(ShellQuote(dir.File("cache"))).append(" ").append(ShellQuote(QUILLMERE_DICT));
  for (const auto& a : args) inner.append(" ").append(ShellQuote(a));
  inner.append(" <").append(ShellQuote(dir.File(".in")));
  return RunShell(dir, "sh -c " + ShellQuote(inner), 60);
}

std::vector<std::filesystem::path> CacheFiles(const TempDir& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("cache/quillmere"), ec))
    if (e.path().filename().string().starts_with("suggestions-")) files.push_back(e.path());
  return files;
}

TEST(Suggest, TsvAndStandardInputOneQueryALine) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  const Outcome o =
      Suggest(dir, {"suggest", "--tsv", "-n", "2", "bhasha", "-", "বইগুলো"}, "water\r\n\nqqqqzzzz\nলিখেছে\nshohor\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "bhasha\t1\tভাষা\tsounds like\tভাষা [ bhasha ]  language\n"
            "water\t1\tজল\tEnglish meaning\tজল [ jol ]  water; any liquid like water\n"
            "water\t2\tপানি\tEnglish meaning\tপানি [ pani ]  water\n"
            "লিখেছে\t1\tলেখা\tinflected form of\tলেখা [ lekha ]  to write; writing\n"
            "shohor\t1\tশহর\tsounds like\tশহর [  ]  city; town\n"
            "বইগুলো\t1\tবই\tinflected form of\tবই [ boi ]  book\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kDictionary);
}

TEST(Suggest, ReadableOutputAndStatus1WhenNoQueryHasASuggestion) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  const Outcome found = Suggest(dir, {"suggest", "-n", "1", "jol", "zzzzqqqq", "zz\x1b]0;title\x07"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "jol:\n  1. জল [ jol ]  water; any liquid like water  (sounds like)\n");
  // A query's control characters cannot drive the terminal.
  EXPECT_EQ(found.err,
            "quillmere-dict: no suggestion for \"zzzzqqqq\"\n"
            "quillmere-dict: no suggestion for \"zz\\x1b]0;title\\x07\"\n");
  // Bad input: invalid UTF-8, only combining marks, empty, a megabyte.
  const Outcome none = Suggest(dir, {"suggest", "--tsv", "\xff\xfe", "\u09bf\u09cd", "", "-"},
                               std::string(1 << 20, 'x').append("\n").append(1 << 20, '\xe0').append("\n"));
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

TEST(Suggest, ALookupThatFindsNothingNamesTheThreeLikeliestWords) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  const Outcome o = Suggest(dir, {"lookup", "বই", "water"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "বই [ boi ]  book\n");
  EXPECT_EQ(o.err,
            "quillmere-dict: no entry for \"water\"\n"
            "did you mean:\n"
            "  জল [ jol ]  water; any liquid like water  (English meaning)\n"
            "  পানি [ pani ]  water  (English meaning)\n");
  const Outcome none = Suggest(dir, {"lookup", "man"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(CountLines(none.err), 4u) << none.err;
  EXPECT_NE(none.err.find("পুরুষ [ purush ]  man; male  (English meaning)"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("মন [ mon ]  mind; heart  (sounds like)"), std::string::npos) << none.err;
}

// The cached index is made once, used while the file is unchanged, made
// again when it changed, and never trusted when damaged.
TEST(Suggest, TheCachedIndexIsRebuiltWhenStaleOrDamaged) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  const std::vector<std::string> args{"suggest", "--tsv", "bhasha", "water", "বইগুলো", "kolom"};
  const Outcome first = Suggest(dir, args);
  ASSERT_EQ(CacheFiles(dir).size(), 1u);
  const std::filesystem::path cache = CacheFiles(dir)[0];
  const std::string stored = ReadFile(cache.string());
  EXPECT_EQ(Suggest(dir, args).out, first.out);

  // Changed: a new word is found, and the cache is made again.
  std::string more = kDictionary;
  more.append("\r\nকলম [ kolom ]  pen\r\n");
  WriteFile(dir.File("0-Data.txt"), more);
  const Outcome changed = Suggest(dir, args);
  EXPECT_NE(changed.out.find("kolom\t1\tকলম"), std::string::npos) << changed.out;
  EXPECT_NE(ReadFile(cache.string()), stored);

  // Damaged: cut, or one byte changed, in the header (its magic, the file's
  // identity, the counts, the checksum), the line starts and the tables.
  // (Every byte of the tables is changed in turn in quillmere_find_tests.)
  const std::string good = ReadFile(cache.string());
  const std::size_t places[] = {0, 8, 40, 56, 64, 72, 80, 120, good.size() / 2, good.size() - 20, good.size() - 1};
  for (const std::size_t at : places) {
    for (const bool cut : {false, true}) {
      std::string bad = cut ? good.substr(0, at) : good;
      if (!cut) bad[at] = static_cast<char>(bad[at] ^ 0x21);
      WriteFile(cache.string(), bad);
      const Outcome o = Suggest(dir, args);
      ASSERT_EQ(o.out, changed.out) << (cut ? "cut at " : "byte changed at ") << at;
      ASSERT_EQ(ReadFile(cache.string()), good) << at;
    }
  }
  // Something else in its place.
  std::filesystem::remove(cache);
  ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
  EXPECT_EQ(Suggest(dir, args).out, changed.out);
}

// The window (StoredIndex::ForLines over the lines it loaded) and the tool
// use one stored index, whichever made it; what was read from it stays
// whole when the cache file is cut short or overwritten.
TEST(Suggest, TheWindowAndTheToolShareOneStoredIndex) {
  const auto bhasha = [](const find::SuggestionIndex& index, const EntryList& lines) {
    const auto found = index.Suggest("bhasha", 1);
    return found.empty() ? std::string() : std::string(lines[found[0].line]);
  };
  const auto load = [](const std::string& name, EntryList& lines) {
    LoadedFile loaded;
    EXPECT_EQ(LoadDataFile(name, lines, {.loaded = &loaded}), LoadOutcome::Loaded);
    return find::FileState::Of(loaded.st);
  };
  {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
    WriteFile(dir.File("0-Data.txt"), kDictionary);
    const Outcome tool = Suggest(dir, {"suggest", "--tsv", "bhasha"});
    ASSERT_EQ(CacheFiles(dir).size(), 1u) << tool.err;
    EntryList lines;
    const find::FileState state = load(dir.File("0-Data.txt"), lines);
    bool stored = false;
    const find::SuggestionIndex index = find::StoredIndex::ForLines(dir.File("0-Data.txt"), state, lines, {}, &stored);
    EXPECT_TRUE(stored);
    EXPECT_EQ(bhasha(index, lines), "ভাষা [ bhasha ]  language");
    ASSERT_EQ(::truncate(CacheFiles(dir)[0].c_str(), 0), 0);  // the same file cut, then written over
    WriteFile(CacheFiles(dir)[0].string(), std::string(1 << 16, '\xff'));
    EXPECT_EQ(bhasha(index, lines), "ভাষা [ bhasha ]  language");
  }
  {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
    WriteFile(dir.File("0-Data.txt"), "বই [ boi ]  book\r\nভাষা [ bhasha ]  language\r\n");
    EntryList lines;
    const find::FileState state = load(dir.File("0-Data.txt"), lines);
    bool stored = true;
    const find::SuggestionIndex index = find::StoredIndex::ForLines(dir.File("0-Data.txt"), state, lines, {}, &stored);
    EXPECT_FALSE(stored);
    EXPECT_EQ(bhasha(index, lines), "ভাষা [ bhasha ]  language");
    ASSERT_EQ(CacheFiles(dir).size(), 1u);
    struct stat before {
    }, after{};
    ::stat(CacheFiles(dir)[0].c_str(), &before);
    EXPECT_EQ(Suggest(dir, {"suggest", "--tsv", "bhasha"}).out,
              "bhasha\t1\tভাষা\tsounds like\tভাষা [ bhasha ]  language\n");
    ::stat(CacheFiles(dir)[0].c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // read, not made again
  }
  ::unsetenv("XDG_CACHE_HOME");
}

// A large dictionary whose lines all end with CR LF: the index the tool
// stores also holds where its lines start and their headword keys, and the
// window's load takes them from there instead of looking at every line.
TEST(Suggest, TheStoredIndexGivesALargeDictionarysLinesAndHeadwords) {
  TempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
  std::string text = kDictionary.substr(0, kDictionary.find("বই"));
  for (int i = 0; text.size() < (5 << 20); ++i)
    text += "শব্দ" + std::to_string(i) + " [ shobdo ]  word " + std::to_string(i) + "\r\n";
  WriteFile(dir.File("0-Data.txt"), text);
  ASSERT_EQ(Suggest(dir, {"suggest", "--tsv", "bhasha"}).status, 0);

  EntryList lines;
  LoadedFile loaded;
  std::shared_ptr<const find::StoredIndex> stored;
  const MapLarge map = find::StoredIndex::KeptLines(dir.File("0-Data.txt"), stored);
  ASSERT_EQ(LoadDataFile(dir.File("0-Data.txt"), lines, {.loaded = &loaded, .map = &map}), LoadOutcome::Loaded);
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(stored);
  if (!loaded.mapping) GTEST_SKIP() << "no read lease on this file system";
  EXPECT_EQ(lines.offsets(), stored->starts());
  EXPECT_EQ(lines.text(), text);
  EntryList read;
  ASSERT_EQ(LoadDataFile(dir.File("0-Data.txt"), read), LoadOutcome::Loaded);
  EXPECT_EQ(lines, read);

  WordList kept, built(read);
  ASSERT_TRUE(kept.Rebuild(lines, stored->keys(), stored));
  for (const std::string prefix : {"জ", "ভাষা", "শব্দ1", "শব্দ12345", "শব্দ99999999"})
    EXPECT_EQ(kept.FindPrefix(prefix), built.FindPrefix(prefix)) << prefix;
}

// `suggest -` holds no lock on the file while it waits for its input: an
// import meanwhile goes through at once.
TEST(Suggest, StandardInputIsAwaitedWithoutALockOnTheFile) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kDictionary);
  WriteFile(dir.File("more.tsv"), "কলম\tpen\n");
  const std::string dict = ShellQuote(QUILLMERE_DICT);
  const std::string script =
      "mkfifo go; { cat go; echo bhasha; } | XDG_CACHE_HOME=cache " + dict +
      " suggest --tsv - >suggest.out 2>&1 & pid=$!\n"
      // Until it waits in a read of its standard input.
      "for i in $(seq 200); do case $(cat /proc/$pid/syscall 2>/dev/null) in '0 0x0 '*) break;; esac; sleep 0.05; "
      "done\n"
      "start=$(date +%s%N); " +
      dict +
      " import more.tsv >/dev/null; echo \"import $? $(( ($(date +%s%N) - start) / 1000000 ))\"\n"
      "echo >go; wait $pid; echo \"suggest $?\"\n";
  const Outcome o = RunShell(dir, "bash -c " + ShellQuote(script), 60);
  int status = -1, ms = -1, suggested = -1;
  ASSERT_EQ(std::sscanf(o.out.c_str(), "import %d %d\nsuggest %d", &status, &ms, &suggested), 3) << o.out << o.err;
  EXPECT_EQ(status, 0);
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(suggested, 0);
  EXPECT_EQ(ReadFile(dir.File("suggest.out")), "bhasha\t1\tভাষা\tsounds like\tভাষা [ bhasha ]  language\n");
  EXPECT_NE(ReadFile(dir.File("0-Data.txt")).find("কলম"), std::string::npos);
}

// A dictionary on a disk too full for a copy of it beside it: `suggest -`
// copies it into memory instead.
TEST(Suggest, ADictionaryOnAFullDiskIsCopiedIntoMemory) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string disk = dir.File("disk");
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount tmpfs here";
  std::string text;
  while (text.size() < 40000) text.append(kDictionary).append("\r\n");
  WriteFile(disk + "/0-Data.txt", text);
  const Outcome o = Suggest(dir, {"--file", disk + "/0-Data.txt", "suggest", "--tsv", "-n", "1", "-"}, "bhasha\n");
  ::umount(disk.c_str());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "bhasha\t1\tভাষা\tsounds like\tভাষা [ bhasha ]  language\n");
}

}  // namespace
}  // namespace quillmere::testing
