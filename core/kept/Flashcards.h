// Taking the favourites or the history away: their entries as notes that Anki
// imports, or as a Quillmere data file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"

namespace quillmere::kept {

// The entry lines to take away for `headwords`.
struct ChosenEntries {
  std::vector<std::string_view> lines;  // into the dictionary or `kept`
  std::size_t missing = 0;              // headwords with no line
};

// For each of `headwords` in turn (once), every line of `dictionary` whose
// headword it is, in file order; for one the dictionary lacks, `kept[i]` (the line as
// it was marked) when given and not empty, else nothing, counted missing.
ChosenEntries ChooseEntries(const EntryList& dictionary, std::span<const std::string_view> headwords,
                            std::span<const std::string_view> kept = {});

enum class ExportFormat {
  // Tab-separated notes for Anki's import, UTF-8: a header naming the
  // separator, HTML and the columns, then one note a line, Front: the
  // headword and pronunciation as the entry shows them ("জল [ jol ]", the
  // headword alone without one), Back: the description. Fields are HTML:
  // & < > " escaped, a TAB written &#9;, a line break <br>, and a first
  // character that would begin a header line ('#') or, in a spreadsheet, a
  // formula (= + - @) as a character reference.
  Anki,
  // The entry lines in dictionary order, each once: a dictionary of their own.
  DataFile,
};

// The lines of the file `format` makes of the entry lines `lines` (lines
// without a headword are left out of Anki notes).
EntryList ExportLines(std::span<const std::string_view> lines, ExportFormat format);

// Throws FileError `"<fileName>" is the dictionary, its history or its
// favourites: an export never writes over them` when `fileName`, by any name
// (links count), is one of those files of the dictionary `dataFile`.
void RefuseKeptFiles(const std::string& fileName, const std::string& dataFile);

// Writes ExportLines into `fileName` (file::WriteFileWhole), each line ending
// with CR LF, made with the umask and no more readable than the dictionary
// `dataFile`. Never over the dictionary, its history or its favourites, by
// any name (links count); a file already there only when `replace`. Gives
// the number of entries written. Throws FileError `"<fileName>" is the
// dictionary, its history or its favourites: an export never writes over
// them`, or as WriteFileWhole.
std::size_t ExportEntries(const std::string& fileName, std::span<const std::string_view> lines, ExportFormat format,
                          const std::string& dataFile, bool replace);

}  // namespace quillmere::kept
