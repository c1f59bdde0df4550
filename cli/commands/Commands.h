// The commands of quillmere-dict, each a function that prints its output and
// gives the exit status (kFound, kNothing); a failure throws (Failure, or the
// exception of the step that failed) for the command line to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands/Command.h"

namespace quillmere::cli::commands {

// lookup: the entries of each word (with `prefix`, of the headwords that
// begin with it, at most `limit`); for a word not found, the three likeliest
// meant on standard error.
int RunLookup(const DictionaryPath& dictionary, const std::vector<std::string>& words, bool prefix, bool ignoreCase,
              std::size_t limit);

// suggest: at most `limit` suggestions for each query; `-` stands for the
// lines of standard input, one query a line. `tsv`: one line a suggestion.
int RunSuggest(const DictionaryPath& dictionary, const std::vector<std::string>& queries, std::size_t limit, bool tsv);

// ocr: the words read in each picture with at most `limit` suggestions each.
int RunOcr(const DictionaryPath& dictionary, const std::vector<std::string>& pictures, std::size_t limit, bool tsv);

// search: the lines that contain `text` (canonically equivalent texts
// match), or with `countOnly` their number.
int RunSearch(const DictionaryPath& dictionary, const std::string& text, bool countOnly);

// import: the entries of the dictionaries found in `inputs` added to the
// dictionary (none with `dryRun`), within a budget of `maxSizeMiB` (0: the
// default).
int RunImport(const DictionaryPath& dictionary, const std::vector<std::string>& inputs, bool dryRun,
              std::uint64_t maxSizeMiB);

// export: the dictionary written into `dir` as StarDict ("stardict") or
// TAB-separated ("tab") files; files there are replaced only with `force`.
int RunExport(const DictionaryPath& dictionary, const std::string& format, const std::string& dir,
              const std::string& bookName, const std::string& description, bool force);

// check: the dictionary's problems as FILE:LINE: problem.
int RunCheck(const DictionaryPath& dictionary);

}  // namespace quillmere::cli::commands
