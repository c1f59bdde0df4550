// quillmere-dict: looks words up in the data file from a terminal, suggests
// the words meant by what was typed, imports other dictionaries into it,
// exports it, and checks it.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Files.h"
#include "cli/Progress.h"
#include "cli/Text.h"
#include "cli/commands/Check.h"
#include "cli/commands/Import.h"
#include "cli/commands/Kept.h"
#include "cli/commands/Lookup.h"
#include "cli/commands/Ocr.h"
#include "cli/commands/Suggestions.h"
#include "cli/commands/Versions.h"
#include "cli/formats/StarDict.h"
#include "cli/formats/TabSeparated.h"
#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/DescriptionSearch.h"
#include "core/WordList.h"
#include "core/file/FileIdentity.h"
#include "core/file/FileSave.h"
#include "core/kept/Flashcards.h"
#include "find/Distance.h"
#include "find/NormalForm.h"

namespace {

using namespace quillmere;
using namespace quillmere::cli;

constexpr int kFound = 0, kNothing = 1, kFailed = 2;

// A failure to report as one line with status 2.
struct Failure {
  std::string message;
};

// The dictionary used without --file: 0-Data.txt in the current folder, or
// else the one the menu entry's program uses.
struct DataFile {
  std::string path = "0-Data.txt";
  bool fromDataHome = false;  // the current folder had none
};

DataFile DefaultDataFile() {
  DataFile f;
  if (Exists(f.path)) return f;
  std::string home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    home = xdg;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = std::string(h) + "/.local/share";
  } else {
    return f;
  }
  return {home + "/quillmere/0-Data.txt", true};
}

DataFile dataFile;

Failure NoDictionary(const std::string& file) {
  return Failure{"no dictionary \"" + file + "\"" +
                 (dataFile.fromDataHome && file == dataFile.path ? " nor 0-Data.txt in the current folder" : "") +
                 " (give one with --file)"};
}

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Text of the dictionary: as it is, but with control characters shown
// escaped when it goes to a terminal.
std::string Shown(std::string_view text) {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal ? Printable(text) : std::string(text);
}

void PrintEntry(std::string_view line) { PrintLine(Shown(line)); }

void Warn(const FileNotes& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "quillmere-dict: warning: %s\n", Printable(note).c_str());
}

EntryList LoadExisting(const std::string& file) {
  EntryList lines;
  FileNotes notes;
  if (LoadDataFile(file, lines, kLoadLockWait, &notes) == LoadOutcome::Missing) throw NoDictionary(file);
  Warn(notes);
  return lines;
}

DictionarySuggestions OpenSuggestions(const std::string& file, bool whole = false) {
  try {
    return DictionarySuggestions::Open(file, whole);
  } catch (const DictionarySuggestions::Missing&) {
    throw NoDictionary(file);
  }
}

int Lookup(const std::string& file, const std::vector<std::string>& words, bool prefix, bool ignoreCase,
           std::size_t limit) {
  if (!Exists(file)) throw NoDictionary(file);
  std::size_t total = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    FileNotes notes;
    const std::vector<std::string> lines =
        FindHeadwordLines(file, word, {prefix, ignoreCase}, prefix ? limit : SIZE_MAX, i == 0 ? &notes : nullptr);
    Warn(notes);
    for (const std::string& line : lines) PrintEntry(line);
    const std::size_t found = lines.size();
    total += found;
    if (found) continue;
    std::fprintf(stderr, "quillmere-dict: no entry for \"%s\"\n", Printable(word).c_str());
    // The three words most likely meant, taken before anything is printed,
    // so that no lock is held while the output waits.
    std::string meant;
    {
      DictionarySuggestions suggestions = OpenSuggestions(file);
      for (const find::Suggestion& s : suggestions.Suggest(word, 3)) {
        const std::string_view reason = find::ReasonText(s.reason);
        meant.append("  ").append(Printable(suggestions.Line(s.line))).append("  (").append(reason).append(")\n");
      }
    }
    if (!meant.empty()) std::fprintf(stderr, "did you mean:\n%s", meant.c_str());
  }
  return total ? kFound : kNothing;
}

// Prints the suggestions for each query; `-` stands for the lines of
// standard input, one query a line.
int Suggest(const std::string& file, const std::vector<std::string>& queries, std::size_t limit, bool tsv) {
  // Queries from standard input may come slowly: the file is then copied
  // and its lock let go at once. Otherwise the lock is let go before
  // anything is printed.
  const bool fromInput = std::find(queries.begin(), queries.end(), "-") != queries.end();
  DictionarySuggestions suggestions = OpenSuggestions(file, fromInput);
  std::size_t answered = 0;
  std::string out, errors;
  const auto flush = [&out, &errors] {
    std::fputs(errors.c_str(), stderr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
    errors.clear();
  };
  const auto run = [&](std::string_view query) {
    const std::vector<find::Suggestion> found = suggestions.Suggest(query, limit);
    answered += !found.empty();
    if (!tsv) {
      if (found.empty()) {
        errors.append("quillmere-dict: no suggestion for \"").append(Printable(query)).append("\"\n");
        if (fromInput) flush();
        return;
      }
      out.append(Shown(query)).append(":\n");
    }
    for (std::size_t rank = 0; rank < found.size(); ++rank) {
      const std::string_view line = suggestions.Line(found[rank].line);
      const std::string_view reason = find::ReasonText(found[rank].reason);
      if (tsv) {
        out.append(Shown(query)).append("\t").append(std::to_string(rank + 1)).append("\t");
        out.append(Shown(HeadwordOf(line))).append("\t").append(reason).append("\t").append(Shown(line)).append("\n");
      } else {
        out.append("  ").append(std::to_string(rank + 1)).append(". ").append(Shown(line));
        out.append("  (").append(reason).append(")\n");
      }
    }
    if (fromInput && out.size() > (1 << 16)) flush();
  };
  for (const std::string& query : queries) {
    if (query != "-") {
      run(query);
      continue;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      run(line);
    }
  }
  suggestions.Release();
  flush();
  return answered ? kFound : kNothing;
}

// Prints the words read in each picture with their suggestions.
int Ocr(const std::string& file, const std::vector<std::string>& pictures, std::size_t limit, bool tsv) {
  const DictionarySuggestions suggestions = OpenSuggestions(file);
  PictureWords reader(suggestions);
  std::size_t answered = 0, failed = 0;
  for (const std::string& path : pictures) {
    std::vector<WordFound> words;
    try {
      words = reader.Read(path, limit);
    } catch (const InputError& e) {
      std::fprintf(stderr, "quillmere-dict: %s\n", Printable(e.what()).c_str());
      ++failed;
      continue;
    }
    std::string out;
    if (!tsv) out.append(Shown(path)).append(":\n");
    for (const WordFound& w : words) {
      answered += !w.suggestions.empty();
      const std::string box = std::to_string(w.box.x) + "\t" + std::to_string(w.box.y) + "\t" +
                              std::to_string(w.box.width) + "\t" + std::to_string(w.box.height);
      if (!tsv) {
        out.append("  ").append(Shown(w.text)).append("  (at ").append(std::to_string(w.box.x)).append(",");
        out.append(std::to_string(w.box.y)).append(", ").append(std::to_string(w.box.width)).append(" x ");
        out.append(std::to_string(w.box.height)).append(")\n");
        if (w.suggestions.empty()) out.append("    no suggestion\n");
      } else if (w.suggestions.empty()) {
        out.append(Shown(path)).append("\t").append(box).append("\t").append(Shown(w.text)).append("\t\t\t\t\n");
      }
      for (std::size_t rank = 0; rank < w.suggestions.size(); ++rank) {
        const find::Suggestion& s = w.suggestions[rank];
        const std::string_view line = suggestions.Line(s.line);
        const std::string_view reason = find::ReasonText(s.reason);
        if (tsv) {
          out.append(Shown(path)).append("\t").append(box).append("\t").append(Shown(w.text)).append("\t");
          out.append(std::to_string(rank + 1)).append("\t").append(Shown(HeadwordOf(line))).append("\t");
          out.append(reason).append("\t").append(std::to_string(s.line + 1)).append("\n");
        } else {
          out.append("    ").append(std::to_string(rank + 1)).append(". ").append(Shown(line));
          out.append("  (").append(reason).append(")\n");
        }
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  if (failed) return kFailed;
  return answered ? kFound : kNothing;
}

int Search(const std::string& file, const std::string& text, bool countOnly) {
  const EntryList lines = LoadExisting(file);
  // Canonically equivalent texts match: both sides in NFC, the lines only
  // when some are not.
  std::optional<EntryList> composed;
  for (std::size_t i = 0; i < lines.size() && !composed; ++i) {
    if (find::IsNfc(lines[i])) continue;
    std::string all;
    all.reserve(lines.text().size());
    for (std::size_t j = 0; j < lines.size(); ++j) all.append(find::Nfc(lines[j])).append("\n");
    composed = EntryList::FromText(all);
  }
  const std::vector<std::size_t> matches = FindMatchingLines(find::Nfc(text), composed ? *composed : lines);
  if (countOnly) {
    std::printf("%zu\n", matches.size());
  } else {
    for (std::size_t i : matches) PrintEntry(lines[i]);
  }
  return matches.empty() ? kNothing : kFound;
}

int Import(const std::string& file, const std::vector<std::string>& inputs, bool dryRun, std::uint64_t maxSizeMiB) {
  std::vector<SourceFile> sources;
  for (const std::string& input : inputs)
    for (SourceFile& s : FindSources(input)) sources.push_back(std::move(s));
  ImportedLines imported;
  ImportBudget budget(maxSizeMiB << 20);
  CommitResult result;
  {
    Progress progress("importing", true);
    ReadSources(sources, imported, progress, budget);
    progress.SetLabel("merging into " + file);
    progress.Update(99, 100);
    CommitOptions options;
    options.duplicates = Duplicates::Skip;
    options.dryRun = dryRun;
    options.keepWhenNothingAdded = true;
    if (!dryRun) {
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::path(file).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    errno = 0;
    try {
      result = CommitToDataFile(file, EntryList(), imported.sink.lines(), options);
    } catch (const FileError& e) {
      // The core's message names neither file nor cause.
      if (std::string_view(e.what()) != "Stream write error") throw;
      const int error = errno ? errno : EIO;
      throw Failure{"cannot write \"" + file + "\": " + std::strerror(error) + "; it was left as it was"};
    }
  }
  Warn(result.notes);
  const EntrySink& sink = imported.sink;
  const std::size_t skipped = sink.skipped() + imported.noTab;
  std::string report = Grouped(result.added) + " added, " + Grouped(result.present) + " already present, " +
                       Grouped(skipped) + " skipped";
  std::string reasons;
  auto reason = [&reasons](std::size_t n, const char* what) {
    if (n) reasons += (reasons.empty() ? ": " : ", ") + Grouped(n) + " " + what;
  };
  reason(sink.bracketWords, "with '[' in the headword");
  reason(sink.emptyWords, "with an empty headword");
  reason(imported.noTab, "lines without a TAB");
  report += reasons;
  if (dryRun) report += " (dry run: " + file + " not changed)";
  PrintLine(Printable(report));
  return kFound;
}

// Refuses to write `path` over the dictionary `file`, its history or its
// favourites, or, without `force`, over any file already there.
void RequireWritable(const std::string& path, const std::string& file, bool force) {
  RefuseKeptFiles(path, file);
  if (!force && Exists(path)) throw Failure{"\"" + path + "\" exists; give --force to replace it"};
}

int Export(const std::string& file, const std::string& format, const std::string& dir, const std::string& bookName,
           const std::string& description, bool force) {
  namespace fs = std::filesystem;
  const EntryList lines = LoadExisting(file);
  // No more readable than the dictionary, and as the umask says.
  struct stat st {};
  const mode_t mode =
      file::NewFileMode() & ((::stat(file.c_str(), &st) == 0 ? st.st_mode : 0600) | S_IRUSR | S_IWUSR) & 0666;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) throw Failure{"cannot create the folder \"" + dir + "\""};
  std::string base = fs::absolute(dir).lexically_normal().filename().string();
  if (base.empty()) base = fs::absolute(dir).lexically_normal().parent_path().filename().string();
  if (base.empty()) base = "quillmere";
  const std::string stem = (fs::path(dir) / base).string();
  for (const char* suffix : format == "stardict" ? std::vector<const char*>{".ifo", ".idx", ".dict.dz", ".dict"}
                                                 : std::vector<const char*>{".tsv"})
    RequireWritable(stem + suffix, file, force);
  ExportCounts counts;
  std::string written;
  if (format == "stardict") {
    counts = WriteStarDict(dir, base, {bookName.empty() ? base : bookName, description}, lines, mode);
    written = stem + ".ifo";
  } else {
    written = stem + ".tsv";
    counts = WriteTabbed(written, lines, mode);
  }
  std::string report = Grouped(counts.written) + " entries written to " + written;
  if (counts.noHeadword) report += "; left out " + Grouped(counts.noHeadword) + " lines without a headword";
  if (counts.unfit)
    report += (counts.noHeadword ? ", " : "; left out ") + Grouped(counts.unfit) + " lines the format cannot hold";
  if (counts.merged)
    report += "; " + Grouped(counts.merged) + " entries of one headword merged into " + Grouped(counts.mergedInto) +
              (counts.mergedInto == 1 ? " article" : " articles");
  PrintLine(Printable(report));
  return kFound;
}

int Check(const std::string& file) {
  const EntryList lines = LoadExisting(file);
  const std::vector<Finding> findings = CheckLines(lines);
  for (const Finding& f : findings) PrintLine(Printable(file) + ":" + Describe(f));
  const std::vector<std::string> leftovers = DescribeLeftovers(file);
  for (const std::string& l : leftovers) PrintLine(Printable(file) + ": " + Printable(l));
  std::fprintf(stderr, "%s: %s lines, %s problems\n", Printable(file).c_str(), Grouped(lines.size()).c_str(),
               Grouped(findings.size() + leftovers.size()).c_str());
  return findings.empty() && leftovers.empty() ? kFound : kNothing;
}

// The nearest of `names` to `word` (at most a third of its letters apart),
// or empty.
std::string Nearest(std::string_view word, const std::vector<std::string>& names) {
  std::array<unsigned char, 256> same{};
  for (int i = 0; i < 256; ++i) same[i] = static_cast<unsigned char>(i);
  const std::string_view pattern = word.substr(0, find::PatternDistance::kMaxPattern);
  const find::PatternDistance distance(pattern, same);
  std::string best;
  int bestDistance = std::max<int>(1, static_cast<int>(pattern.size()) / 3) + 1;
  for (const std::string& name : names) {
    // A short option stands for the long ones of its letter: -v, --version.
    if (word.size() == 2 && word[0] == '-' && word[1] != '-' && name.size() > 3 && name[2] == word[1]) return name;
    const int d = distance(name, bestDistance - 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = name;
    }
  }
  return best;
}

// The message for the words that no command or option of `app` knows.
std::string Unknown(const CLI::App& app, const std::vector<std::string>& words, bool command) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  std::vector<std::string> options;
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* o : a->get_options()) {
      for (const std::string& l : o->get_lnames()) options.push_back("--" + l);
      for (const std::string& s : o->get_snames()) options.push_back("-" + s);
    }
  const std::string& word = words.front();
  const bool option = word.starts_with("-") && word.size() > 1;
  std::string message;
  if (option) {
    const std::string name = word.substr(0, word.find('='));
    message = "unknown option \"" + name + "\"";
    if (const std::string near = Nearest(name, options); !near.empty()) message += " (did you mean " + near + "?)";
  } else if (command) {
    message = "unknown command \"" + word + "\"";
    if (const std::string near = Nearest(word, names); !near.empty()) message += " (did you mean " + near + "?)";
  } else {
    message = "unexpected argument \"" + word + "\"";
  }
  return message;
}

// A count given on the command line: a whole number of at least 1.
const CLI::Validator kCount(
    [](std::string& value) -> std::string {
      const bool digits =
          !value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
      if (digits && std::stoul(value) > 0) return {};
      return "\"" + value + "\" is not a whole number from 1 to 999999999";
    },
    "N");

// Standard output written whole, or the message why not.
std::optional<std::string> OutputError() {
  // A write that failed before leaves its mark but, once its bytes are
  // dropped, not its cause; this last flush and the close give theirs.
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const bool closed = std::fclose(stdout) == 0;
  if (!failed && closed) return std::nullopt;
  std::string message = "cannot write to standard output";
  if (errno) message.append(": ").append(std::strerror(errno));
  return message;
}

// What a signal interrupted is removed before the program ends as the signal says.
extern "C" void RemoveTemporariesAndDie(int signal) {
  file::RemoveTemporariesNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int Run(int argc, char** argv) {
  CLI::App app(
      "Looks words up in a Quillmere dictionary, suggests the words meant by what was typed, imports other "
      "dictionaries (StarDict, dictd, TAB-separated) into it, exports it, and checks it.",
      "quillmere-dict");
  app.set_version_flag("--version", "quillmere-dict " QUILLMERE_VERSION);
  app.require_subcommand(0, 1);
  app.allow_extras();
  std::string file;
  app.add_option("-f,--file", file,
                 "The dictionary (default: 0-Data.txt in the current folder, or else "
                 "$XDG_DATA_HOME/quillmere/0-Data.txt, ~/.local/share/quillmere/0-Data.txt when XDG_DATA_HOME is "
                 "not set)");

  std::vector<std::string> words, inputs;
  std::string text, format, dir, bookName, description;
  bool prefix = false, ignoreCase = false, count = false, dryRun = false;
  std::size_t limit = 20;
  std::uint64_t maxSizeMiB = 0;

  auto* lookup = app.add_subcommand("lookup", "Print the entries whose headword is WORD (exit status 1: none)");
  lookup
      ->add_option("WORD", words,
                   "Headwords to look up; for one not found, the three likeliest meant are on standard error")
      ->required();
  lookup->add_flag("-p,--prefix", prefix, "Entries whose headword begins with WORD");
  lookup->add_flag("-i,--ignore-case", ignoreCase, "Letters of either case match (Latin, Greek, Cyrillic...)");
  lookup->add_option("-n", limit, "With --prefix, at most N entries a word (default 20)")->check(kCount);

  std::vector<std::string> queries;
  std::size_t suggestLimit = 10;
  bool tsv = false;
  auto* suggest = app.add_subcommand(
      "suggest",
      "Print the headwords most likely meant by TEXT, best first, each with its reason: Latin letters by their "
      "sound, other spellings, inflected forms, other Unicode encodings, English meanings (exit status 1: none)");
  suggest->add_option("TEXT", queries, "What was typed; - reads one query a line from standard input")->required();
  suggest->add_option("-n", suggestLimit, "At most N suggestions a query (default 10)")->check(kCount);
  suggest->add_flag("--tsv", tsv, "One line a suggestion: query, rank, headword, reason, entry line, TAB-separated");

  std::vector<std::string> pictures;
  std::size_t ocrLimit = 3;
  auto* ocr = app.add_subcommand(
      "ocr",
      "Read the Bengali words in pictures (PNG, JPEG, TIFF, PBM, PGM, PPM) and print each, in reading order, with its "
      "box and the headwords it most likely is; offline, with Tesseract (exit status 1: no suggestion)");
  ocr->add_option("IMAGE", pictures, "Picture files; at most 32767 pixels on a side and 40 million in all")->required();
  ocr->add_option("-n", ocrLimit, "At most N suggestions a word (default 3)")->check(kCount);
  ocr->add_flag("--tsv", tsv,
                "One line a suggestion: image, x, y, width, height, text read, rank, headword, reason, line number "
                "in the data file, TAB-separated; a word without a suggestion has one line with the last four empty");

  auto* search = app.add_subcommand(
      "search", "Print the lines that contain TEXT: English letters ignore case, anything else matches exactly");
  search->add_option("TEXT", text, "What to find")->required();
  search->add_flag("-c,--count", count, "Print only the number of matching lines");

  auto* import = app.add_subcommand(
      "import",
      "Add the entries of StarDict, dictd or TAB-separated dictionaries; lines already there are not "
      "added again");
  import->add_option("FILE", inputs, "Any file of the dictionary, or a folder of dictionaries")->required();
  import->add_flag("--dry-run", dryRun, "Read and report, but change nothing");
  import
      ->add_option("--max-size", maxSizeMiB,
                   "The most the import may take, in MiB, what it decompresses and the entries it makes "
                   "together (default: 16 times the size of the files read, at least 256)")
      ->check(kCount);

  auto* exporter = app.add_subcommand("export", "Write the dictionary into DIR as StarDict or TAB-separated files");
  exporter->add_option("--format", format, "stardict or tab")->required()->check(CLI::IsMember({"stardict", "tab"}));
  exporter->add_option("DIR", dir, "The folder to write (created when missing); its name names the files")->required();
  exporter->add_option("--bookname,--name", bookName,
                       "The dictionary's name shown by StarDict programs (default: the folder's name)");
  exporter->add_option("--description", description, "The description StarDict programs show");
  bool force = false;
  const char* forceHelp = "Replace files already there (never the dictionary, its history or its favourites)";
  exporter->add_flag("--force", force, forceHelp);

  auto* check = app.add_subcommand(
      "check",
      "Report lines without a headword, invalid UTF-8, text not in Unicode's composed form (NFC), duplicates and "
      "lines out of order, as FILE:LINE: problem (exit status 1)");

  ExportOption exportTo;
  bool clear = false;
  const char* exportHelp = "Write their entries into FILE: anki (notes for Anki to import) or data (a dictionary)";
  auto* history = app.add_subcommand(
      "history", "List the words looked up in the window, the last first: time, lookups, word (exit status 1: none)");
  history->add_option("-n", limit, "At most N words (default 20)")->check(kCount);
  auto* historyExport = history->add_option("--export", exportTo, exportHelp)->type_name("anki|data FILE");
  history->add_flag("--clear", clear, "Forget every word looked up")->excludes(historyExport);
  history->add_flag("--force", force, forceHelp);
  auto* favourites = app.add_subcommand(
      "favourites", "List the favourites marked in the window, the last marked first (exit status 1: none)");
  favourites->add_option("--export", exportTo, exportHelp)->type_name("anki|data FILE");
  favourites->add_flag("--force", force, forceHelp);

  std::size_t diffWith = 0, restore = 0;
  auto* versions = app.add_subcommand(
      "versions",
      "List the versions of the dictionary that saves replaced, the newest first: number, time, lines, how it was "
      "kept, file (exit status 1: none)");
  auto* diffOption = versions
                         ->add_option("--diff", diffWith,
                                      "Print the lines version N has that the dictionary lacks (+) and the "
                                      "other way round (-) (exit status 1: they differ)")
                         ->check(kCount);
  versions->add_option("--restore", restore, "Make version N the dictionary; what it held is kept as a version")
      ->check(kCount)
      ->excludes(diffOption);

  const std::vector<CLI::App*> commands{lookup,   suggest, ocr,     search,     import,
                                        exporter, check,   history, favourites, versions};
  for (CLI::App* sub : commands) {
    sub->fallthrough();
    sub->allow_extras();
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      // Through stdout, whose failures are checked at the end.
      std::ostringstream out, err;
      const int status = app.exit(e, out, err);
      std::fputs(out.str().c_str(), stdout);
      std::fputs(err.str().c_str(), stderr);
      return status;
    }
    std::fprintf(stderr, "quillmere-dict: %s (see quillmere-dict --help)\n", e.what());
    return kFailed;
  }
  CLI::App* chosen = nullptr;
  for (CLI::App* sub : commands)
    if (*sub) chosen = sub;
  const std::vector<std::string> extra = app.remaining(true);
  if (!extra.empty() || !chosen) {
    const std::string message =
        extra.empty() ? std::string("no command given") : Unknown(chosen ? *chosen : app, extra, chosen == nullptr);
    std::fprintf(stderr, "quillmere-dict: %s (see quillmere-dict%s%s --help)\n", Printable(message).c_str(),
                 chosen ? " " : "", chosen ? chosen->get_name().c_str() : "");
    return kFailed;
  }

  if (file.empty()) {
    dataFile = DefaultDataFile();
    file = dataFile.path;
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveTemporariesAndDie);

  try {
    // What programs wrote into versions of the dictionary that saves
    // replaced comes back first.
    if (!(*import && dryRun)) {
      FileNotes recovered;
      RecoverReplacedVersions(file, recovered);
      Warn(recovered);
    }
    if (*lookup) return Lookup(file, words, prefix, ignoreCase, limit);
    if (*suggest) return Suggest(file, queries, suggestLimit, tsv);
    if (*ocr) return Ocr(file, pictures, ocrLimit, tsv);
    if (*search) return Search(file, text, count);
    if (*import) return Import(file, inputs, dryRun, maxSizeMiB);
    if (*exporter) return Export(file, format, dir, bookName, description, force);
    if (*check) return Check(file);
    if (*history) return clear ? ClearHistory(file) : RunHistory(file, limit, exportTo, force, stdout);
    if (*favourites) return RunFavourites(file, exportTo, force, stdout);
    if (*versions) {
      if (diffWith) return CompareVersion(file, diffWith, stdout);
      if (restore) return RestoreVersion(file, restore, stdout);
      return ListVersions(file, stdout);
    }
  } catch (const Failure& e) {
    std::fprintf(stderr, "quillmere-dict: %s\n", Printable(e.message).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmere-dict: %s\n", Printable(e.what()).c_str());
  }
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  // Output lost (a full disk, a closed pipe's reader gone) is a failure, as
  // for grep.
  if (const std::optional<std::string> error = OutputError()) {
    std::fprintf(stderr, "quillmere-dict: %s\n", error->c_str());
    return kFailed;
  }
  return status;
}
