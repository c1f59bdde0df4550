#include <cstdio>

#include "cli/Text.h"
#include "cli/commands/Check.h"
#include "cli/commands/Command.h"
#include "cli/commands/Commands.h"
#include "core/file/FileLeftovers.h"

namespace quillmere::cli::commands {

int RunCheck(const DictionaryPath& dictionary) {
  const std::string& file = dictionary.path;
  const EntryList lines = LoadExisting(dictionary);
  const std::vector<Finding> findings = CheckLines(lines);
  for (const Finding& f : findings) PrintLine(Printable(file) + ":" + Describe(f));
  const std::vector<std::string> leftovers = DescribeLeftovers(file);
  for (const std::string& l : leftovers) PrintLine(Printable(file) + ": " + Printable(l));
  std::fprintf(stderr, "%s: %s lines, %s problems\n", Printable(file).c_str(), Grouped(lines.size()).c_str(),
               Grouped(findings.size() + leftovers.size()).c_str());
  return findings.empty() && leftovers.empty() ? kFound : kNothing;
}

}  // namespace quillmere::cli::commands
