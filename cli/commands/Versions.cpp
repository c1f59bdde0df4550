#include "cli/commands/Versions.h"

#include <fcntl.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <time.h>
#include <vector>

#include "cli/Text.h"
#include "core/DataFile.h"
#include "core/EntryList.h"
#include "core/EntryOrder.h"
#include "core/file/FileLocks.h"
#include "core/file/FileRead.h"
#include "core/file/FileVersions.h"

namespace quillmere::cli::commands {
namespace {

// Every kept version of the dictionary, the newest first.
std::vector<file::Version> NewestFirst(const std::string& dataFile) {
  const std::filesystem::path path = file::ResolveLinks(dataFile).value_or(dataFile);
  std::vector<file::Version> all;
  for (const file::VersionStore& store : file::VersionStore::All(path))
    for (file::Version& v : store.List()) all.push_back(std::move(v));
  std::sort(all.begin(), all.end(), [](const file::Version& a, const file::Version& b) { return a.name > b.name; });
  return all;
}

file::Version Numbered(const std::string& dataFile, std::size_t number) {
  std::vector<file::Version> all = NewestFirst(dataFile);
  if (number == 0 || number > all.size())
    throw std::runtime_error("there is no version " + std::to_string(number) + " of \"" + dataFile + "\" (" +
                             std::to_string(all.size()) + " kept; see quillmere-dict versions)");
  return std::move(all[number - 1]);
}

EntryList ReadVersion(const file::Version& v) {
  const file::Fd fd(::open(v.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  std::optional<file::Buffer> bytes;
  if (fd) bytes = file::ReadWhole(fd.get());
  if (!bytes) throw std::runtime_error(file::Quoted("Unable to open file ", v.path.string()));
  return EntryList::FromBuffer(std::move(bytes->first), bytes->second);
}

EntryList ReadDictionary(const std::string& dataFile) {
  EntryList lines;
  if (LoadDataFile(dataFile, lines) == LoadOutcome::Missing)
    throw std::runtime_error("no dictionary \"" + dataFile + "\" (give one with --file)");
  return lines;
}

std::string LocalTime(const file::Version& v) {
  const std::optional<time_t> at = file::TimeKept(v);
  if (!at) return "?";
  struct tm local {};
  ::localtime_r(&*at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

const char* HowKept(const file::Version& v) {
  if (!v.known) return "kept by a save that did not finish";
  switch (v.state.kind) {
    case file::VersionKind::Replaced:
      return "replaced by a save";
    case file::VersionKind::Foreign:
      return "another program's save, replaced as it came";
    case file::VersionKind::Copy:
      return "copied before a save in place";
    case file::VersionKind::Known:
      return "the lines read before a save to a file that had lost most of them";
  }
  return "";
}

void Print(std::FILE* out, std::string_view prefix, std::string_view line) {
  std::fwrite(prefix.data(), 1, prefix.size(), out);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

}  // namespace

int ListVersions(const std::string& dataFile, std::FILE* out) {
  const std::vector<file::Version> all = NewestFirst(dataFile);
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string lines = "?";
    try {
      lines = Grouped(ReadVersion(all[i]).size());
    } catch (const std::exception&) {
    }
    std::fprintf(out, "%zu\t%s\t%s lines\t%s\t%s\n", i + 1, LocalTime(all[i]).c_str(), lines.c_str(), HowKept(all[i]),
                 Printable(all[i].path.string()).c_str());
  }
  return all.empty() ? 1 : 0;
}

int CompareVersion(const std::string& dataFile, std::size_t number, std::FILE* out) {
  const EntryList version = ReadVersion(Numbered(dataFile, number));
  const EntryList dictionary = ReadDictionary(dataFile);
  const std::vector<std::string_view> gained = LinesNotIn(version, dictionary), lost = LinesNotIn(dictionary, version);
  for (const std::string_view line : gained) Print(out, "+ ", line);
  for (const std::string_view line : lost) Print(out, "- ", line);
  return gained.empty() && lost.empty() ? 0 : 1;
}

int RestoreVersion(const std::string& dataFile, std::size_t number, std::FILE* out) {
  const EntryList version = ReadVersion(Numbered(dataFile, number));
  SaveDataFile(dataFile, version);
  std::fprintf(out, "%s now holds version %zu (%s lines); what it held before is kept as version 1\n",
               Printable(dataFile).c_str(), number, Grouped(version.size()).c_str());
  return 0;
}

}  // namespace quillmere::cli::commands
