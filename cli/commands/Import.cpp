/*
 * Turns a path into a list of source dictionaries, then reads them one after another into one
 * sink. FindSources settles each format first, from companion files or the first line, so
 * ReadSources only has to dispatch on it. Counts add up over the sources, which all draw on the
 * same budget.
 */
#include "cli/commands/Import.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cli/FileInput.h"
#include "cli/formats/Dictd.h"
#include "cli/formats/StarDict.h"
#include "cli/formats/TabSeparated.h"

using quillmere::cli::formats::kIfoMagic;

namespace quillmere::cli::commands {

namespace {

std::string WithoutSuffix(const std::string& path) {
  for (const char* s : {".ifo", ".idx.gz", ".idx", ".dict.dz", ".dict", ".syn", ".index"})
    if (path.ends_with(s)) return path.substr(0, path.size() - std::strlen(s));
  // Empty means no known suffix, and DetectFile then looks at the content instead.
  return {};
}

SourceFile DetectFile(const std::string& path) {
  if (const std::string base = WithoutSuffix(path); !base.empty()) {
    // The .ifo is tried first: for a.index with an a.ifo beside it the source is a.ifo, with
    // `named` false because the user gave the other file.
    if (Exists(base + ".ifo")) return {Format::StarDict, base + ".ifo", path.ends_with(".ifo")};
    if (Exists(base + ".index")) return {Format::Dictd, base + ".index", path.ends_with(".index")};
    // A path that is itself an .ifo or .index goes on to ReadWholeFile, since no companion is to
    // blame for it.
    if (!path.ends_with(".index") && !path.ends_with(".ifo"))
      throw InputError(path + ": missing companion file " + base + ".ifo (StarDict) or " + base + ".index (dictd)");
  }
  const Bytes bytes = ReadWholeFile(path);
  const std::string_view text = bytes.view();
  if (text.empty()) throw InputError(path + ": empty file");
  std::string_view first = text.substr(0, std::min(text.find('\n'), text.size()));
  // A UTF-8 byte order mark would keep the magic from matching at the start.
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  if (first.starts_with(kIfoMagic)) return {Format::StarDict, path, true};
  return {Format::Tabbed, path, true};
}

}  // namespace

std::vector<SourceFile> FindSources(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw InputError(path + ": no such file");
  if (!fs::is_directory(status)) return {DetectFile(path)};
  std::vector<SourceFile> found;
  for (const auto& e : fs::directory_iterator(path, ec)) {
    const std::string p = e.path().string();
    if (p.ends_with(".ifo")) found.push_back({Format::StarDict, p, false});
    if (p.ends_with(".index")) found.push_back({Format::Dictd, p, false});
  }
  // Tested before `found`, so that a folder that cannot be opened is not reported as one without
  // dictionaries.
  if (ec) throw InputError(path + ": " + ec.message());
  if (found.empty()) throw InputError(path + ": a folder with no StarDict .ifo or dictd .index file");
  // Directory order is unspecified; sorting gives the same import order on every run.
  std::sort(found.begin(), found.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return found;
}

void ReadSources(const std::vector<SourceFile>& sources, ImportedLines& out, Progress& progress, ImportBudget& budget) {
  // When a source throws, what earlier ones put into `out` stays there.
  for (const SourceFile& s : sources) {
    switch (s.format) {
      case Format::StarDict:
        out.declared += ReadStarDict(s.path, s.named, out.sink, progress, budget);
        break;
      case Format::Dictd:
        out.declared += ReadDictd(s.path, s.named, out.sink, progress, budget);
        break;
      case Format::Tabbed:
        out.declared += ReadTabbed(s.path, out.sink, out.noTab, budget);
        break;
    }
  }
}

}  // namespace quillmere::cli::commands
