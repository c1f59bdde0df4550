/*
 * Backs four commands on the versions kept of a dictionary. Listing, comparing and restoring load
 * the stores, sort their versions newest first and number them from 1 by place in that order;
 * pruning works store by store and uses no numbers. A number is therefore good only until the set
 * of versions changes. The sorted records point into the vector of stores, so a command holds that
 * vector for as long as it uses them.
 */
#include "cli/commands/Versions.h"

#include <fcntl.h>
#include <sys/stat.h>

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

// A kept version and its store.
struct Kept {
  // Not owned: it points at an element of the caller's vector of stores, which must be neither
  // resized nor destroyed while this is in use.
  const file::VersionStore* store;
  file::Version version;
};

// Every kept version of the dictionary, the newest first; `stores` keeps
// the stores they are in.
std::vector<Kept> NewestFirst(const std::vector<file::VersionStore>& stores) {
  std::vector<Kept> all;
  for (const file::VersionStore& store : stores)
    for (file::Version& v : store.List()) all.push_back({&store, std::move(v)});
  // The arguments are swapped, so that "kept before" sorts the latest to the front.
  std::sort(all.begin(), all.end(),
            [](const Kept& a, const Kept& b) { return file::KeptBefore(b.version, a.version); });
  return all;
}

// The stores are those of the file a link leads to; a path that cannot be resolved is used as
// given.
std::vector<file::VersionStore> StoresOf(const std::string& dataFile) {
  return file::VersionStore::All(file::ResolveLinks(dataFile).value_or(dataFile));
}

Kept Numbered(const std::vector<file::VersionStore>& stores, const std::string& dataFile, std::size_t number) {
  std::vector<Kept> all = NewestFirst(stores);
  // Zero is refused here, since number - 1 would wrap around below.
  if (number == 0 || number > all.size())
    throw std::runtime_error("there is no version " + std::to_string(number) + " of \"" + dataFile + "\" (" +
                             std::to_string(all.size()) + " kept; see quillmere-dict versions)");
  return std::move(all[number - 1]);
}

EntryList ReadVersion(const Kept& kept) {
  const std::optional<std::string> text = kept.store->Content(kept.version);
  // Only a missing value is a failure: an empty text is a version with no lines. A version that is
  // not whole is kept as differences from the one after it, hence the longer message for it.
  if (!text)
    throw std::runtime_error(file::Quoted("Unable to open file ", kept.version.path.string()) +
                             (kept.version.whole ? ""
                                                 : ": the version after it, which it was kept as the "
                                                   "differences from, is gone or was changed"));
  return EntryList::FromText(*text);
}

// A missing file is an error here, so that a comparison does not treat it as a dictionary without
// lines.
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
  // Comes before the switch: the kind is looked at only for a version whose state is known.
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
  // Written by length, because a view need not end in a zero byte.
  std::fwrite(prefix.data(), 1, prefix.size(), out);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

}  // namespace

int ListVersions(const std::string& dataFile, std::FILE* out) {
  const std::vector<file::VersionStore> stores = StoresOf(dataFile);
  const std::vector<Kept> all = NewestFirst(stores);
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string lines = "?";
    // A version that cannot be read still gets its row, with "?" for the count, and the listing
    // goes on.
    try {
      lines = Grouped(ReadVersion(all[i]).size());
    } catch (const std::exception&) {
    }
    std::fprintf(out, "%zu\t%s\t%s lines\t%s\t%s\n", i + 1, LocalTime(all[i].version).c_str(), lines.c_str(),
                 HowKept(all[i].version), Printable(all[i].version.path.string()).c_str());
  }
  return all.empty() ? 1 : 0;
}

int CompareVersion(const std::string& dataFile, std::size_t number, std::FILE* out) {
  const std::vector<file::VersionStore> stores = StoresOf(dataFile);
  const EntryList version = ReadVersion(Numbered(stores, dataFile, number));
  const EntryList dictionary = ReadDictionary(dataFile);
  // The same function run both ways. The views point to lines of the two lists, which must outlive
  // the printing.
  const std::vector<std::string_view> gone = LinesNotIn(version, dictionary), added = LinesNotIn(dictionary, version);
  for (const std::string_view line : gone) Print(out, "- ", line);
  for (const std::string_view line : added) Print(out, "+ ", line);
  return gone.empty() && added.empty() ? 0 : 1;
}

int RestoreVersion(const std::string& dataFile, std::size_t number, std::FILE* out) {
  const std::vector<file::VersionStore> stores = StoresOf(dataFile);
  // Read in full before the save, which adds a version of its own and so shifts the numbers.
  const EntryList version = ReadVersion(Numbered(stores, dataFile, number));
  SaveDataFile(dataFile, version);
  std::fprintf(out, "%s now holds version %zu (%s lines); what it held before is kept as version 1\n",
               Printable(dataFile).c_str(), number, Grouped(version.size()).c_str());
  return 0;
}

int PruneVersions(const std::string& dataFile, std::FILE* out) {
  struct stat st {};
  // Prune is given the dictionary's present size, or 0 when the file cannot be examined.
  const std::uint64_t size = ::stat(dataFile.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::size_t before = 0, after = 0;
  std::uint64_t freed = 0;
  for (file::VersionStore& store : StoresOf(dataFile)) {
    const std::uint64_t bytes = store.Bytes();
    before += store.List().size();
    store.Prune(size, true);
    after += store.List().size();
    // The subtraction is capped, so a store that grew meanwhile counts as 0 freed: 500 bytes
    // before and 700 after give 500 - 500, not a wrapped number.
    freed += bytes - std::min(bytes, store.Bytes());
  }
  std::fprintf(out, "%zu of %zu kept versions removed, %s bytes freed", before - after, before,
               Grouped(static_cast<std::size_t>(freed)).c_str());
  if (after) std::fprintf(out, "; %zu kept: a program still writes into it, or its lines wait to be taken", after);
  std::fputc('\n', out);
  return 0;
}

}  // namespace quillmere::cli::commands
