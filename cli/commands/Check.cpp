/*
 * Finds what is wrong with a word list and with the folder around its file, and puts it into
 * words. CheckLines walks the lines once and gives its findings in line order, several for one
 * line where they apply. Describe turns one such finding into text. DescribeLeftovers works apart
 * from both, from the file name alone.
 */
#include "cli/commands/Check.h"

#include <pwd.h>
#include <string_view>
#include <unordered_map>

#include "cli/Text.h"
#include "core/NewWordBatch.h"
#include "core/WordList.h"
#include "core/file/FileLeftovers.h"
#include "core/file/FileLocks.h"
#include "find/NormalForm.h"

namespace quillmere::cli::commands {

std::vector<Finding> CheckLines(const EntryList& lines) {
  std::vector<Finding> found;
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Lines count from 1, which leaves 0 in a finding's last field to mean that no other line is
    // involved.
    const std::size_t n = i + 1;
    if (line.find('[') == std::string_view::npos) {
      found.push_back({n, Problem::NoHeadword, 0});
    } else if (HeadwordOf(line).empty()) {
      found.push_back({n, Problem::EmptyHeadword, 0});
    }
    if (!IsValidUtf8(line)) {
      found.push_back({n, Problem::InvalidUtf8, 0});
    } else if (!find::IsNfc(line)) {
      found.push_back({n, Problem::NotNfc, 0});
    }
    if (const auto [it, fresh] = seen.emplace(line, n); !fresh) found.push_back({n, Problem::Duplicate, it->second});
    // Compares neighbours only: in the order a, z, b, c just b is reported, though c sorts before
    // z too.
    if (i > 0 && EntryLess(line, lines[i - 1])) found.push_back({n, Problem::OutOfOrder, n - 1});
  }
  return found;
}

std::string Describe(const Finding& f) {
  std::string text = std::to_string(f.line) + ": ";
  switch (f.problem) {
    case Problem::NoHeadword:
      return text + "no '[', so no headword";
    case Problem::EmptyHeadword:
      return text + "empty headword ('[' at the start of the line)";
    case Problem::InvalidUtf8:
      return text + "invalid UTF-8";
    case Problem::NotNfc:
      return text + "not in Unicode's composed form (NFC): lookups find it, but other programs may not";
    case Problem::Duplicate:
      return text + "duplicate of line " + std::to_string(f.other);
    case Problem::OutOfOrder:
      return text + "out of order (sorts before line " + std::to_string(f.other) + ")";
  }
  return text;
}

std::vector<std::string> DescribeLeftovers(const std::string& fileName) {
  std::vector<std::string> lines;
  // Resolved first, so that a symbolic link leads to the folder of the real file.
  const std::optional<std::filesystem::path> path = file::ResolveLinks(fileName);
  if (!path) return lines;
  for (const file::Leftover& l : file::ListLeftovers(*path)) {
    if (l.held) continue;
    const passwd* pw = ::getpwuid(l.owner);
    // getpwuid gives null for an unknown user, shown by number, and otherwise static storage that
    // a later call may overwrite, so the name is copied at once.
    const std::string owner = pw ? pw->pw_name : "user " + std::to_string(l.owner);
    std::string line = "beside the file: \"" + l.name + "\" (" + Grouped(l.size) + " bytes, " + owner + "): ";
    if (l.recoveryCopy) {
      line +=
          "not used by this version of Quillmere (an earlier version's recovery copy, or something else); "
          "remove it or move it away once you have checked that it holds nothing you need";
    } else {
      line += "left by a save that was interrupted; this user may not remove it, its owner may";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace quillmere::cli::commands
