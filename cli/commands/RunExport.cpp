/*
 * Exports the dictionary into a folder, as a StarDict set or as one tab-separated file, and
 * reports what was written, left out and merged. The files are named after the folder. The names
 * are checked before the writer runs, so a refused export has at most created the folder.
 */
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "cli/FileInput.h"
#include "cli/Text.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Kept.h"
#include "cli/formats/StarDict.h"
#include "cli/formats/TabSeparated.h"
#include "core/file/FileIdentity.h"
#include "core/kept/Flashcards.h"

using quillmere::cli::formats::ExportCounts;
using quillmere::cli::formats::WriteStarDict;
using quillmere::cli::formats::WriteTabbed;
using quillmere::kept::RefuseKeptFiles;

namespace quillmere::cli::commands {

namespace {

// Refuses to write `path` over the dictionary `file`, its history or its
// favourites, or, without `force`, over any file already there.
void RequireWritable(const std::string& path, const std::string& file, bool force) {
  // Comes first and does not look at `force`, which therefore never lifts this refusal.
  RefuseKeptFiles(path, file);
  if (!force && Exists(path)) throw Failure("\"" + path + "\" exists; give --force to replace it");
}

}  // namespace

int RunExport(const DictionaryPath& dictionary, const std::string& format, const std::string& dir,
              const std::string& bookName, const std::string& description, bool force) {
  namespace fs = std::filesystem;
  const std::string& file = dictionary.path;
  const EntryList lines = LoadExisting(dictionary);
  // No more readable than the dictionary, and as the umask says.
  struct stat st {};
  // A dictionary of mode 0444 gives 0644 and one of 0640 stays 0640, before NewFileMode() takes
  // its bits away. The owner can always read and write as far as that allows; 0666 drops the file
  // type and execute bits. When stat fails, 0600 is assumed.
  const mode_t mode =
      file::NewFileMode() & ((::stat(file.c_str(), &st) == 0 ? st.st_mode : 0600) | S_IRUSR | S_IWUSR) & 0666;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The error code above is not looked at: what counts is whether the folder is there now, whoever
  // made it.
  if (!fs::is_directory(dir)) throw Failure("cannot create the folder \"" + dir + "\"");
  // "out/words" gives "words". "out/words/" has an empty last part, so its parent's name is taken,
  // again "words". For "/" both are empty and the fixed name is used.
  std::string base = fs::absolute(dir).lexically_normal().filename().string();
  if (base.empty()) base = fs::absolute(dir).lexically_normal().parent_path().filename().string();
  if (base.empty()) base = "quillmere";
  const std::string stem = (fs::path(dir) / base).string();
  // Every name is checked before the first is written, so that no set is left half replaced by a
  // refusal. Both ".dict.dz" and ".dict" are checked. Any format but "stardict" is treated as
  // tab-separated.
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
  // The words "left out" appear once: 2 lines without a headword and 3 unfit ones read "; left out
  // 2 lines without a headword, 3 lines the format cannot hold".
  if (counts.unfit)
    report += (counts.noHeadword ? ", " : "; left out ") + Grouped(counts.unfit) + " lines the format cannot hold";
  if (counts.merged)
    report += "; " + Grouped(counts.merged) + " entries of one headword merged into " + Grouped(counts.mergedInto) +
              (counts.mergedInto == 1 ? " article" : " articles");
  PrintLine(Printable(report));
  return kFound;
}

}  // namespace quillmere::cli::commands
