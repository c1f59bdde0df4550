// Favourites (marks, unmarks, headwords gone from the dictionary) and what
// is taken away: the Anki notes read back by a TSV reader, and the data file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/DataFile.h"
#include "core/WordList.h"
#include "core/file/FileError.h"
#include "core/kept/AppendLog.h"
#include "core/kept/Favourites.h"
#include "core/kept/Flashcards.h"
#include "tests/support/CaseName.h"
#include "tests/support/Lines.h"
#include "tests/support/TempDir.h"

using namespace quillmere::kept;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::ToLines;
using testing::WriteFile;

std::vector<std::string> Headwords(const std::vector<Favourite>& favourites) {
  std::vector<std::string> out;
  for (const Favourite& f : favourites) out.push_back(f.headword);
  return out;
}

TEST(FavouritesTest, MarksUnmarksAndMarksAgainMostRecentFirst) {
  TempDir dir;
  FavouritesFile favourites(dir.path() / kFavouritesFileName);
  favourites.Add("জল [ jol ]  water", 1);
  favourites.Add("কলম [ kolom ]  pen", 2);
  favourites.Add("খাতা [ khata ]  notebook", 3);
  favourites.Add("no headword", 4);  // not an entry: not marked
  EXPECT_EQ(Headwords(favourites.Current()), (std::vector<std::string>{"খাতা", "কলম", "জল"}));
  favourites.Remove("কলম", 5);
  favourites.Add("জল [ jol ]  water, changed", 6);  // moves to the front, with the line as it is now
  EXPECT_EQ(Headwords(favourites.Current()), (std::vector<std::string>{"জল", "খাতা"}));
  EXPECT_EQ(favourites.Current()[0].line, "জল [ jol ]  water, changed");
  EXPECT_EQ(favourites.Current()[0].time, 6);
  EXPECT_TRUE(favourites.Contains("খাতা"));
  EXPECT_FALSE(favourites.Contains("কলম"));

  // Another copy's mark is seen at the next look.
  FavouritesFile(dir.path() / kFavouritesFileName).Add("কলম [ kolom ]  pen", 7);
  EXPECT_TRUE(favourites.Contains("কলম"));
  // A removal undone: the mark put back with its old time stands where it stood.
  favourites.Remove("খাতা", 8);
  favourites.Add("খাতা [ khata ]  notebook", 3);
  EXPECT_EQ(Headwords(favourites.Current()), (std::vector<std::string>{"কলম", "জল", "খাতা"}));
  // Lines of any other shape, and a cut last line, are passed over.
  const fs::path path = dir.path() / kFavouritesFileName;
  WriteFile(path.string(), ReadFile(path.string()) + "junk\n2025-01-31T10:22:05Z\t?\tx\n2025-01-31T10:22:05Z\t+\tcut");
  EXPECT_EQ(Headwords(FavouritesFile(path).Current()), (std::vector<std::string>{"কলম", "জল", "খাতা"}));
}

// A favourite whose headword left the dictionary is still listed, can be
// told missing, is exported with the line it was marked with, and survives
// compaction; no favourite is ever dropped.
TEST(FavouritesTest, AFavouriteWhoseHeadwordIsGoneStaysListedAndIsExported) {
  TempDir dir;
  const fs::path path = dir.path() / kFavouritesFileName;
  FavouritesFile favourites(path);
  favourites.Add("জল [ jol ]  water", 1);
  favourites.Add("কলা [ kola ]  banana", 2);
  const EntryList dictionary = EntryList::FromText(
      "কলা [ kola ]  banana\r\n"
      "কলা [ kola ]  art\r\n"
      "কলম [ kolom ]  pen\r\n");
  const WordList words(dictionary);
  std::vector<std::string_view> headwords, kept;
  for (const Favourite& f : favourites.Current()) headwords.push_back(f.headword), kept.push_back(f.line);
  EXPECT_NE(words.Find("কলা"), kNone);
  EXPECT_EQ(words.Find("জল"), kNone);

  const ChosenEntries chosen = ChooseEntries(dictionary, headwords, kept);
  EXPECT_EQ(chosen.lines,
            (std::vector<std::string_view>{"কলা [ kola ]  banana", "কলা [ kola ]  art", "জল [ jol ]  water"}));
  EXPECT_EQ(chosen.missing, 0u);
  EXPECT_EQ(ChooseEntries(dictionary, headwords).missing, 1u);  // the history keeps no line

  // Hundreds of marks and unmarks later, compactions kept both favourites.
  for (int i = 0; i < 150; ++i) {
    favourites.Add("other [ o ]  x", 10 + 2 * i);
    favourites.Remove("other", 11 + 2 * i);
  }
  EXPECT_LT(ReadLog(path).lines.size(), 200u);
  EXPECT_EQ(Headwords(favourites.Current()), (std::vector<std::string>{"কলা", "জল"}));
  EXPECT_EQ(favourites.Current()[1].line, "জল [ jol ]  water");
}

// A small reader of Anki's tab-separated notes with HTML fields: comment
// lines skipped, two fields a line, entities and <br> undone.
std::vector<std::pair<std::string, std::string>> ReadNotes(const std::string& text) {
  auto unescape = [](std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size();) {
      bool replaced = false;
      for (const auto& [from, to] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                     {"&lt;", '<'},
                                     {"&gt;", '>'},
                                     {"&quot;", '"'},
                                     {"&#9;", '\t'},
                                     {"&#35;", '#'},
                                     {"&#61;", '='},
                                     {"&#43;", '+'},
                                     {"&#45;", '-'},
                                     {"&#64;", '@'},
                                     {"<br>", '\n'}}) {
        if (field.substr(i).starts_with(from)) {
          out.push_back(to);
          i += from.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out.push_back(field[i++]);
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> notes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) continue;
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string_view::npos) << line;
    EXPECT_EQ(line.find('\t', tab + 1), std::string_view::npos) << "more than two fields: " << line;
    EXPECT_FALSE(line.starts_with('"')) << "a quote would open a quoted field";
    notes.emplace_back(unescape(line.substr(0, tab)), unescape(line.substr(tab + 1)));
  }
  return notes;
}

TEST(FlashcardsTest, AnkiNotesReadBackFieldForField) {
  TempDir dir;
  const std::string file = dir.File("notes.tsv");
  const std::vector<std::string_view> lines{
      "জল [ jol ]  water\tpani\r\n<drink> & \"more\"",
      "কলম [ kolom ]  pen",
      "\"quoted\" [ q ]  starts with a quote",
      "শূন্য []  nothing said",
      "#tag [ t ]  not a header",
      "no headword is left out",
      "=cmd|' /C calc'!A0 [ f ]  @SUM(1+1)",
  };
  const std::string dictionary = dir.File("0-Data.txt");
  EXPECT_EQ(ExportEntries(file, lines, ExportFormat::Anki, dictionary, false), 6u);
  const std::string text = ReadFile(file);
  EXPECT_TRUE(text.starts_with("#separator:tab\r\n#html:true\r\n#columns:Front\tBack\r\n")) << text;
  const auto notes = ReadNotes(text);
  ASSERT_EQ(notes.size(), 6u);
  // Opened in a spreadsheet, no field is a formula.
  for (const char* formula : {"\n=", "\t=", "\n@", "\t@"}) EXPECT_EQ(text.find(formula), std::string::npos) << formula;
  EXPECT_EQ(notes[0].first, "জল [ jol ]");
  EXPECT_EQ(notes[0].second, "water\tpani\n<drink> & \"more\"");
  EXPECT_EQ(notes[1].first, "কলম [ kolom ]");
  EXPECT_EQ(notes[1].second, "pen");
  EXPECT_EQ(notes[2].first, "\"quoted\" [ q ]");
  EXPECT_EQ(notes[3].first, "শূন্য");  // no pronunciation
  EXPECT_EQ(notes[3].second, "nothing said");
  EXPECT_EQ(notes[4].first, "#tag [ t ]");
  EXPECT_EQ(notes[5].first, "=cmd|' /C calc'!A0 [ f ]");
  EXPECT_EQ(notes[5].second, "@SUM(1+1)");
}

TEST(FlashcardsTest, DataFileExportIsADictionaryInOrder) {
  TempDir dir;
  const std::string file = dir.File("favourites.txt");
  WriteFile(file, "old content\r\n");
  const std::vector<std::string_view> lines{"জল [ jol ]  water", "apple [ apel ]  a fruit", "Ant [ ant ]  an insect",
                                            "জল [ jol ]  water"};
  EXPECT_EQ(ExportEntries(file, lines, ExportFormat::DataFile, dir.File("0-Data.txt"), true), 3u);
  EXPECT_EQ(ReadFile(file), "Ant [ ant ]  an insect\r\napple [ apel ]  a fruit\r\nজল [ jol ]  water\r\n");
  EntryList loaded;
  EXPECT_EQ(LoadDataFile(file, loaded), LoadOutcome::Loaded);
  EXPECT_EQ(loaded.size(), 3u);
}

// An export never writes over the dictionary, its history or its favourites,
// by whatever name, and over another file only when asked to.
TEST(FlashcardsTest, AnExportNeverReplacesTheDictionaryOrItsKeptWords) {
  TempDir dir;
  const std::string dictionary = dir.File("0-Data.txt");
  const std::string history = (dir.path() / "quillmere-history.txt").string();
  const std::string favourites = (dir.path() / "quillmere-favourites.txt").string();
  WriteFile(dictionary, "জল [ jol ]  water\r\n");
  WriteFile(history, "2025-01-31T10:22:05Z\tজল\n");
  WriteFile(favourites, "2025-01-31T10:22:40Z\t+\tজল\tজল [ jol ]  water\n");
  ASSERT_EQ(::link(dictionary.c_str(), dir.File("hard-link.txt").c_str()), 0);
  fs::create_symlink(favourites, dir.File("soft-link.txt"));
  const std::vector<std::string_view> lines{"জল [ jol ]  water"};
  for (const std::string& target : {dictionary, history, favourites, dir.File("hard-link.txt"),
                                    dir.File("soft-link.txt"), dir.path().string() + "/./0-Data.txt"}) {
    SCOPED_TRACE(target);
    for (const auto format : {ExportFormat::Anki, ExportFormat::DataFile}) {
      try {
        ExportEntries(target, lines, format, dictionary, true);
        ADD_FAILURE() << "written";
      } catch (const FileError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "\"" + target + "\" is the dictionary, its history or its favourites: an export never writes over them");
      }
    }
  }
  EXPECT_EQ(ReadFile(dictionary), "জল [ jol ]  water\r\n");
  EXPECT_EQ(ReadFile(history), "2025-01-31T10:22:05Z\tজল\n");
  EXPECT_EQ(ReadFile(favourites), "2025-01-31T10:22:40Z\t+\tজল\tজল [ jol ]  water\n");

  const std::string other = dir.File("other.tsv");
  WriteFile(other, "kept");
  EXPECT_THROW(ExportEntries(other, lines, ExportFormat::Anki, dictionary, false), FileError);
  EXPECT_EQ(ReadFile(other), "kept");
  EXPECT_EQ(ExportEntries(other, lines, ExportFormat::Anki, dictionary, true), 1u);
  EXPECT_NE(ReadFile(other), "kept");
  // Nothing but the files themselves is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 6);
}

// A favourite a hand edit left without a line break at the end of the file is
// kept, and so is the next one marked.
TEST(FavouritesTest, ALastFavouriteWithoutALineBreakIsKept) {
  TempDir dir;
  const fs::path path = dir.path() / kFavouritesFileName;
  WriteFile(path.string(),
            "2025-01-31T10:22:40Z\t+\tজল\tজল [ jol ]  water\n2025-01-31T10:23:00Z\t+\tকলম\tকলম [ kolom ]  pen");
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(Headwords(FavouritesFile(path).Current()), (std::vector<std::string>{"কলম", "জল"}));
  FavouritesFile(path).Add("খাতা [ khata ]  notebook", 1800000000);
  EXPECT_EQ(Headwords(FavouritesFile(path).Current()), (std::vector<std::string>{"খাতা", "কলম", "জল"}));
  EXPECT_NE(ReadFile(path.string()).find("কলম [ kolom ]  pen\n2027-01-15T08:00:00Z\t+\tখাতা"), std::string::npos);
}

}  // namespace
}  // namespace quillmere
