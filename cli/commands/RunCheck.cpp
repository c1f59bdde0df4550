/*
 * Prints the problems of a dictionary, one a line, and then a summary. CheckLines judges the lines
 * and DescribeLeftovers the files beside the dictionary; both lists go to standard output, while
 * the summary with its counts by kind goes to standard error. The two lists together decide the
 * exit code.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Text.h"
#include "cli/commands/Check.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "core/file/FileLeftovers.h"

namespace quillmere::cli::commands {
namespace {

std::string Counted(std::size_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

// ": 2 out of order, 1 duplicate": the problems counted by kind, in the
// order of Problem; nothing when there are none.
std::string ByKind(const std::vector<Finding>& findings, std::size_t leftovers) {
  struct Kind {
    Problem problem;
    const char *one, *many;
  };
  // The order here is the order in the summary. A Problem without a row would still count in the
  // total but be missing from the breakdown.
  static constexpr Kind kKinds[] = {
      {Problem::NoHeadword, "without a headword", "without a headword"},
      {Problem::EmptyHeadword, "empty headword", "empty headwords"},
      {Problem::InvalidUtf8, "invalid UTF-8", "invalid UTF-8"},
      {Problem::NotNfc, "not in NFC", "not in NFC"},
      {Problem::Duplicate, "duplicate", "duplicates"},
      {Problem::OutOfOrder, "out of order", "out of order"},
  };
  std::string text;
  auto add = [&text](std::size_t n, const char* one, const char* many) {
    // An empty `text` marks the first kind that occurs, which opens with a colon; later ones
    // follow after a comma.
    if (n) text += (text.empty() ? ": " : ", ") + Counted(n, one, many);
  };
  for (const Kind& k : kKinds)
    add(std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.problem == k.problem; }),
        k.one, k.many);
  // Leftovers are no Finding, so they are counted apart and come last.
  add(leftovers, "left beside the file", "left beside the file");
  return text;
}

}  // namespace

int RunCheck(const DictionaryPath& dictionary) {
  const std::string& file = dictionary.path;
  const EntryList lines = LoadExisting(dictionary);
  const std::vector<Finding> findings = CheckLines(lines);
  for (const Finding& f : findings) PrintLine(Printable(file) + ":" + Describe(f));
  const std::vector<std::string> leftovers = DescribeLeftovers(file);
  for (const std::string& l : leftovers) PrintLine(Printable(file) + ": " + Printable(l));
  // After the problems, wherever both outputs go.
  std::fflush(stdout);
  // For 5 lines with 2 out of order and one leftover, the text after the file name is "5 lines, 3
  // problems: 2 out of order, 1 left beside the file".
  std::fprintf(stderr, "%s: %s, %s%s\n", Printable(file).c_str(), Counted(lines.size(), "line", "lines").c_str(),
               Counted(findings.size() + leftovers.size(), "problem", "problems").c_str(),
               ByKind(findings, leftovers.size()).c_str());
  // Here kFound stands for a file without problems; a single leftover is enough for kNothing.
  return findings.empty() && leftovers.empty() ? kFound : kNothing;
}

}  // namespace quillmere::cli::commands
