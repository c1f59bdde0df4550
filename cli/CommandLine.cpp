/*
 * Turns argv into the call that carries out one command and returns its exit status. The options
 * are declared against a single Options record, which CLI11 fills; Parse then finds the command
 * given or says why there is none, and Dispatch passes the values on. One record can serve all
 * commands because at most one is accepted in a run. Unknown words are tolerated while parsing, so
 * that a nearest name can be suggested for them afterwards.
 */
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/Text.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Kept.h"
#include "cli/commands/Versions.h"
#include "core/Commit.h"
#include "core/file/FileSave.h"
#include "core/file/FileVersions.h"
#include "find/Distance.h"

using quillmere::cli::commands::ClearHistory;
using quillmere::cli::commands::CompareVersion;
using quillmere::cli::commands::DictionaryPath;
using quillmere::cli::commands::ExportOption;
using quillmere::cli::commands::kFailed;
using quillmere::cli::commands::ListVersions;
using quillmere::cli::commands::PruneVersions;
using quillmere::cli::commands::RestoreVersion;
using quillmere::cli::commands::RunCheck;
using quillmere::cli::commands::RunExport;
using quillmere::cli::commands::RunFavourites;
using quillmere::cli::commands::RunHistory;
using quillmere::cli::commands::RunImport;
using quillmere::cli::commands::RunLookup;
using quillmere::cli::commands::RunOcr;
using quillmere::cli::commands::RunSearch;
using quillmere::cli::commands::RunSuggest;
using quillmere::cli::commands::Warn;

namespace quillmere::cli {
namespace {

// The nearest of `names` to `word` (at most a third of its letters apart),
// or empty.
std::string Nearest(std::string_view word, const std::vector<std::string>& names) {
  std::array<unsigned char, 256> same{};
  for (int i = 0; i < 256; ++i) same[i] = static_cast<unsigned char>(i);
  const std::string_view pattern = word.substr(0, find::PatternDistance::kMaxPattern);
  const find::PatternDistance distance(pattern, same);
  std::string best;
  // One more than the greatest distance accepted: a third of the bytes, rounded down, but at least
  // 1 so that short words can match too. For "lokup", 5 / 3 is 1, so the bound starts at 2 and
  // "lookup", one letter away, is taken; "favorites" has 9 bytes and allows up to 3.
  int bestDistance = std::max<int>(1, static_cast<int>(pattern.size()) / 3) + 1;
  for (const std::string& name : names) {
    // A short option stands for the long ones of its letter: -v, --version.
    if (word.size() == 2 && word[0] == '-' && word[1] != '-' && name.size() > 3 && name[2] == word[1]) return name;
    // Only a strictly nearer name is of use, hence the limit of one less than the best so far; on
    // a tie the earlier name stays.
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
  // The parents' options count as well, because a subcommand lets them through: --file belongs to
  // the main app but may follow a command. CLI11 keeps names without their dashes, which are put
  // back to compare with what was typed.
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* o : a->get_options()) {
      for (const std::string& l : o->get_lnames()) options.push_back("--" + l);
      for (const std::string& s : o->get_snames()) options.push_back("-" + s);
    }
  // Only the first leftover is reported: in "lokup kal" the second word is left over just because
  // the first was not taken as a command. The list must not be empty, which Parse checks.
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
      // Nine digits at most keep std::stoul from overflowing, as 999999999 fits in 32 bits. Signs
      // and spaces are refused but leading zeros are not: "007" passes here, while "000" fails the
      // next test. An empty string returned tells CLI11 that the value is good.
      const bool digits =
          !value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
      if (digits && std::stoul(value) > 0) return {};
      return "\"" + value + "\" is not a whole number from 1 to 999999999";
    },
    "N");

// What a signal interrupted is removed before the program ends as the signal says.
extern "C" void RemoveTemporariesAndDie(int signal) {
  // The default action must be back before the raise, or the signal would come here again. Ending
  // by the signal, not by an exit status, lets the calling shell see what stopped the program.
  // Anything added here is bound to async-signal-safe calls.
  file::RemoveTemporariesNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// What the command line gives: the command chosen and every option's value.
struct Options {
  // CLI11 keeps references to these fields and writes through them while parsing, so the record
  // must stay in place until then. Some are bound by several commands: tsv by suggest and ocr,
  // force by export, history and favourites.
  std::string file;
  std::vector<std::string> words, inputs, queries, pictures;
  std::string text, format, dir, bookName, description;
  bool prefix = false, ignoreCase = false, count = false, dryRun = false, tsv = false, force = false, clear = false,
       merge = false, prune = false;
  // Both lookup and history bind limit, so a change to its 20 alters both defaults, and the help
  // texts that quote them must follow. Zero in diffWith and restore means not given; it cannot be
  // typed, as kCount refuses it.
  std::size_t limit = 20, suggestLimit = 10, ocrLimit = 3, diffWith = 0, restore = 0;
  std::uint64_t maxSizeMiB = 0;
  ExportOption exportTo;
};

// The subcommands; the one given on the command line is set (its operator bool).
struct Commands {
  CLI::App *lookup, *suggest, *ocr, *search, *import, *exporter, *check, *history, *favourites, *versions;
  std::vector<CLI::App*> all() const {
    // A new command has to be listed here too: Parse finds the chosen one through this list, and
    // would answer one left out with "no command given".
    return {lookup, suggest, ocr, search, import, exporter, check, history, favourites, versions};
  }
};

const char* const kForceHelp = "Replace files already there (never the dictionary, its history or its favourites)";

void AddLookUps(CLI::App& app, Options& o, Commands& c) {
  c.lookup = app.add_subcommand("lookup", "Print the entries whose headword is WORD (exit status 1: none)");
  c.lookup
      ->add_option("WORD", o.words,
                   "Headwords to look up; for one not found, the three likeliest meant are on standard error")
      ->required();
  c.lookup->add_flag("-p,--prefix", o.prefix, "Entries whose headword begins with WORD");
  c.lookup->add_flag("-i,--ignore-case", o.ignoreCase, "Letters of either case match (Latin, Greek, Cyrillic...)");
  c.lookup->add_option("-n", o.limit, "With --prefix, at most N entries a word (default 20)")->check(kCount);

  c.suggest = app.add_subcommand(
      "suggest",
      "Print the headwords most likely meant by TEXT, best first, each with its reason: Latin letters by their "
      "sound, other spellings, inflected forms, other Unicode encodings, English meanings (exit status 1: none)");
  c.suggest->add_option("TEXT", o.queries, "What was typed; - reads one query a line from standard input")->required();
  c.suggest->add_option("-n", o.suggestLimit, "At most N suggestions a query (default 10)")->check(kCount);
  c.suggest->add_flag("--tsv", o.tsv,
                      "One line a suggestion: query, rank, headword, reason, entry line, TAB-separated");

  c.ocr = app.add_subcommand(
      "ocr",
      "Read the Bengali words in pictures (PNG, JPEG, TIFF, PBM, PGM, PPM) and print each, in reading order, with its "
      "box and the headwords it most likely is; offline, with Tesseract (exit status 1: no suggestion)");
  c.ocr->add_option("IMAGE", o.pictures, "Picture files; at most 32767 pixels on a side and 16 million in all")
      ->required();
  c.ocr->add_option("-n", o.ocrLimit, "At most N suggestions a word (default 3)")->check(kCount);
  c.ocr->add_flag("--tsv", o.tsv,
                  "One line a suggestion: image, x, y, width, height, text read, rank, headword, reason, line number "
                  "in the data file, TAB-separated; a word without a suggestion has one line with the last four empty");

  c.search = app.add_subcommand(
      "search", "Print the lines that contain TEXT: English letters ignore case, anything else matches exactly");
  // One string takes one argument, so a text of several words has to be quoted: in `search a b`
  // the b is left over and is reported as unexpected.
  c.search->add_option("TEXT", o.text, "What to find")->required();
  c.search->add_flag("-c,--count", o.count, "Print only the number of matching lines");
}

void AddFileCommands(CLI::App& app, Options& o, Commands& c) {
  c.import = app.add_subcommand(
      "import",
      "Add the entries of StarDict, dictd or TAB-separated dictionaries; lines already there are not "
      "added again");
  c.import->add_option("FILE", o.inputs, "Any file of the dictionary, or a folder of dictionaries")->required();
  c.import->add_flag("--dry-run", o.dryRun, "Read and report, but change nothing");
  c.import
      ->add_option("--max-size", o.maxSizeMiB,
                   "The most the import may take, in MiB, what it decompresses and the entries it makes "
                   "together (default: 16 times the size of the files read, at least 256)")
      ->check(kCount);

  c.exporter = app.add_subcommand("export", "Write the dictionary into DIR as StarDict or TAB-separated files");
  c.exporter->add_option("--format", o.format, "stardict or tab")
      ->required()
      ->check(CLI::IsMember({"stardict", "tab"}));
  c.exporter->add_option("DIR", o.dir, "The folder to write (created when missing); its name names the files")
      ->required();
  c.exporter->add_option("--bookname,--name", o.bookName,
                         "The dictionary's name shown by StarDict programs (default: the folder's name)");
  c.exporter->add_option("--description", o.description, "The description StarDict programs show");
  c.exporter->add_flag("--force", o.force, kForceHelp);

  c.check = app.add_subcommand(
      "check",
      "Report lines without a headword, invalid UTF-8, text not in Unicode's composed form (NFC), duplicates and "
      "lines out of order, as FILE:LINE: problem (exit status 1)");
}

void AddKeptCommands(CLI::App& app, Options& o, Commands& c) {
  const char* exportHelp = "Write their entries into FILE: anki (notes for Anki to import) or data (a dictionary)";
  c.history = app.add_subcommand(
      "history", "List the words looked up in the window, the last first: time, lookups, word (exit status 1: none)");
  c.history->add_option("-n", o.limit, "At most N words (default 20)")->check(kCount);
  auto* historyExport = c.history->add_option("--export", o.exportTo, exportHelp)->type_name("anki|data FILE");
  // Dispatch looks at clear first, so without the exclusion an --export given beside it would be
  // dropped unnoticed.
  c.history->add_flag("--clear", o.clear, "Forget every word looked up")->excludes(historyExport);
  c.history->add_flag("--force", o.force, kForceHelp);
  c.favourites = app.add_subcommand(
      "favourites", "List the favourites marked in the window, the last marked first (exit status 1: none)");
  c.favourites->add_option("--export", o.exportTo, exportHelp)->type_name("anki|data FILE");
  c.favourites->add_flag("--force", o.force, kForceHelp);

  // With no option this command lists. Each of the four options chooses another action and
  // excludes those declared before it, which covers all six pairs, as an exclusion in CLI11 works
  // both ways. Dispatch relies on that: it returns after the first action it finds set.
  c.versions = app.add_subcommand(
      "versions",
      "List the versions of the dictionary that saves replaced, the newest first: number, time, lines, how it was "
      "kept, file (exit status 1: none)");
  auto* diffOption = c.versions
                         ->add_option("--diff", o.diffWith,
                                      "Compare version N, as the old text, with the dictionary, as the new: print "
                                      "the lines only the version holds (-) and those only the dictionary holds (+) "
                                      "(exit status 1: they differ)")
                         ->check(kCount);
  auto* restoreOption =
      c.versions->add_option("--restore", o.restore, "Make version N the dictionary; what it held is kept as a version")
          ->check(kCount)
          ->excludes(diffOption);
  auto* mergeOption = c.versions
                          ->add_flag("--merge", o.merge,
                                     "Take into the dictionary the lines programs wrote into kept versions after "
                                     "they were replaced")
                          ->excludes(diffOption)
                          ->excludes(restoreOption);
  c.versions
      ->add_flag("--prune", o.prune,
                 "Remove every kept version that no program still writes into and that holds no lines waiting to "
                 "be taken")
      ->excludes(diffOption)
      ->excludes(restoreOption)
      ->excludes(mergeOption);
}

// Parses the command line into `o`; the command chosen, or nothing with the
// exit status when there is none to run (help, version, a usage error).
std::variant<CLI::App*, int> Parse(CLI::App& app, const Commands& c, int argc, char** argv) {
  // CLI11 throws for help and version as well as for errors; exit code 0 in the exception marks a
  // request that was met.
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
  // An App converts to true when it was given on the command line. The limit set by
  // require_subcommand means that no second match can replace the first.
  for (CLI::App* sub : c.all())
    if (*sub) chosen = sub;
  const std::vector<std::string> extra = app.remaining(true);
  if (!extra.empty() || !chosen) {
    // Without a command the first leftover is a mistyped command or option; after one it is an
    // unknown option or a surplus argument. `lookup --prefx kal` gives: unknown option "--prefx"
    // (did you mean --prefix?), with a pointer to the help of lookup.
    const std::string message =
        extra.empty() ? std::string("no command given") : Unknown(chosen ? *chosen : app, extra, chosen == nullptr);
    std::fprintf(stderr, "quillmere-dict: %s (see quillmere-dict%s%s --help)\n", Printable(message).c_str(),
                 chosen ? " " : "", chosen ? chosen->get_name().c_str() : "");
    return kFailed;
  }
  return chosen;
}

// Runs the command chosen, with what saves replaced recovered first.
int Dispatch(const Commands& c, const Options& o, const DictionaryPath& dictionary) {
  const std::string& file = dictionary.path;
  // What programs wrote into versions of the dictionary that saves replaced
  // comes back with a command that writes it (an import's own commit takes
  // it in); a command that only reads says what waits.
  FileNotes notes;
  // For example, `versions --merge` recovers, `check` and `import --dry-run` only note what waits,
  // and a real import calls neither function and goes on with empty notes.
  if (o.restore || o.merge)
    RecoverReplacedVersions(file, notes);
  else if (!*c.import || o.dryRun)
    NoteWaitingVersions(file, notes);
  Warn(notes);
  // The merge itself was done by the recovery above and Warn has passed on its notes, so all that
  // remains is to say when there was nothing to take.
  if (o.merge) {
    if (notes.empty()) std::fputs("no kept version holds lines waiting to be taken\n", stdout);
    return 0;
  }
  if (o.prune) return PruneVersions(file, stdout);
  if (*c.lookup) return RunLookup(dictionary, o.words, o.prefix, o.ignoreCase, o.limit);
  if (*c.suggest) return RunSuggest(dictionary, o.queries, o.suggestLimit, o.tsv);
  if (*c.ocr) return RunOcr(dictionary, o.pictures, o.ocrLimit, o.tsv);
  if (*c.search) return RunSearch(dictionary, o.text, o.count);
  if (*c.import) return RunImport(dictionary, o.inputs, o.dryRun, o.maxSizeMiB);
  if (*c.exporter) return RunExport(dictionary, o.format, o.dir, o.bookName, o.description, o.force);
  if (*c.check) return RunCheck(dictionary);
  if (*c.history) return o.clear ? ClearHistory(file) : RunHistory(file, o.limit, o.exportTo, o.force, stdout);
  if (*c.favourites) return RunFavourites(file, o.exportTo, o.force, stdout);
  // Only `versions` is left by now, so it is not tested by name. A new command has to be
  // dispatched above this point, or it would print the list of versions.
  if (o.diffWith) return CompareVersion(file, o.diffWith, stdout);
  if (o.restore) return RestoreVersion(file, o.restore, stdout);
  return ListVersions(file, stdout);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app(
      "Looks words up in a Quillmere dictionary, suggests the words meant by what was typed, imports other "
      "dictionaries (StarDict, dictd, TAB-separated) into it, exports it, and checks it.",
      "quillmere-dict");
  app.set_version_flag("--version", "quillmere-dict " QUILLMERE_VERSION);
  // The minimum is 0 so that Parse, not CLI11, words the error for a missing or mistyped command.
  // Once the maximum of 1 is reached, CLI11 stops matching command names: in `lookup search` the
  // second word is a headword.
  app.require_subcommand(0, 1);
  app.allow_extras();
  Options o;
  app.add_option("-f,--file", o.file,
                 "The dictionary (default: 0-Data.txt in the current folder, or else "
                 "$XDG_DATA_HOME/quillmere/0-Data.txt, ~/.local/share/quillmere/0-Data.txt when XDG_DATA_HOME is "
                 "not set)");
  Commands c{};
  AddLookUps(app, o, c);
  AddFileCommands(app, o, c);
  AddKeptCommands(app, o, c);
  for (CLI::App* sub : c.all()) {
    // Options a command does not know are offered to the main app, so `lookup kal -f my.txt` works
    // as it does with -f in front.
    sub->fallthrough();
    sub->allow_extras();
  }
  const std::variant<CLI::App*, int> parsed = Parse(app, c, argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;

  const DictionaryPath dictionary = o.file.empty() ? DictionaryPath::Default() : DictionaryPath{o.file};
  // Set only now because parsing makes no temporary files; until here the default action is
  // enough.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveTemporariesAndDie);
  try {
    return Dispatch(c, o, dictionary);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmere-dict: %s\n", Printable(e.what()).c_str());
  }
  return kFailed;
}

}  // namespace quillmere::cli
