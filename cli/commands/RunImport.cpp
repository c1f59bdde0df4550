/*
 * Merges the entries of any number of source files into the dictionary. FindSources turns each
 * input into files, ReadSources gathers their lines in `imported`, and a single commit adds them
 * all, so the dictionary is not touched until everything has been read. A dry run takes the same
 * path but creates no folder. The report counts lines added, already present and skipped.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/FileInput.h"
#include "cli/Progress.h"
#include "cli/Text.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Import.h"
#include "core/Commit.h"
#include "core/file/FileError.h"

namespace quillmere::cli::commands {

int RunImport(const DictionaryPath& dictionary, const std::vector<std::string>& inputs, bool dryRun,
              std::uint64_t maxSizeMiB) {
  const std::string& file = dictionary.path;
  std::vector<SourceFile> sources;
  for (const std::string& input : inputs)
    for (SourceFile& s : FindSources(input)) sources.push_back(std::move(s));
  ImportedLines imported;
  // MiB to bytes: 1 becomes 1048576. The one budget is shared by all sources.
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
      // A bare file name has no parent and needs no folder. The error code is not checked here;
      // the commit comes next and meets a missing folder itself.
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    // Cleared so that an error from an earlier call is not named as the cause below.
    errno = 0;
    try {
      result = CommitToDataFile(file, EntryList(), imported.sink.lines(), options);
    } catch (const FileError& e) {
      // The core's message names neither file nor cause.
      if (std::string_view(e.what()) != "Stream write error") throw;
      // Taken before the message is built, since those calls may change errno. If nothing set it,
      // EIO stands in.
      const int error = errno ? errno : EIO;
      std::string message = "cannot write \"" + file + "\": " + std::strerror(error) + "; it was left as it was";
      if (error == ENOSPC || error == EDQUOT)
        if (const std::string store = VersionStoreNote(file); !store.empty()) message += "; " + store;
      throw Failure(message);
    }
  }
  Warn(result.notes);
  const formats::EntrySink& sink = imported.sink;
  // Lines without a TAB are counted outside the sink, so they are added here.
  const std::size_t skipped = sink.skipped() + imported.noTab;
  std::string report = Grouped(result.added) + " added, " + Grouped(result.present) + " already present, " +
                       Grouped(skipped) + " skipped";
  std::string reasons;
  // With 2 bracketed headwords and 1 line lacking a TAB this builds ": 2 with '[' in the headword,
  // 1 line without a TAB".
  auto reason = [&reasons](std::size_t n, const char* what) {
    if (n) reasons += (reasons.empty() ? ": " : ", ") + Grouped(n) + " " + what;
  };
  reason(sink.bracketWords, "with '[' in the headword");
  reason(sink.emptyWords, "with an empty headword");
  reason(imported.noTab, imported.noTab == 1 ? "line without a TAB" : "lines without a TAB");
  report += reasons;
  if (dryRun) report += " (dry run: " + file + " not changed)";
  PrintLine(Printable(report));
  return kFound;
}

}  // namespace quillmere::cli::commands
