// What a hand edit may have broken in the data file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/EntryList.h"

namespace quillmere::cli::commands {

enum class Problem { NoHeadword, EmptyHeadword, InvalidUtf8, NotNfc, Duplicate, OutOfOrder };

struct Finding {
  std::size_t line;  // from 1
  Problem problem;
  std::size_t other;  // Duplicate: the earlier line; OutOfOrder: the line before
};

// The problems of `lines`, by line: a line without '[' (no headword), one
// whose '[' leaves an empty headword, invalid UTF-8, text not in NFC
// (find::IsNfc), a line equal to an
// earlier one, a line that sorts (EntryLess) before the line above it.
std::vector<Finding> CheckLines(const EntryList& lines);

// "12: duplicate of line 3": what follows FILE: in `check`'s report.
std::string Describe(const Finding& f);

// What crashed saves left beside the data file `fileName` that loading it
// could not remove (FileLeftovers), one line each: another user's temporary
// file in a folder where only its owner may remove it, anything at the name
// where earlier versions kept a recovery copy. Temporary files of saves that
// are running are not listed.
std::vector<std::string> DescribeLeftovers(const std::string& fileName);

}  // namespace quillmere::cli::commands
