// Small byte-string helpers shared by the formats and the subcommands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ByteText.h"

namespace quillmere::cli {

// `text` as one line: when it holds a line break (CR LF, CR or LF), each run
// of breaks with the spaces and tabs around it becomes one space, and the
// ends are trimmed of them. A text without a break is given back unchanged.
std::string_view OneLine(std::string_view text, std::string& storage);

// Every run of white space (space, tab, CR, LF, form feed, vertical tab)
// becomes one space; the ends are trimmed.
std::string CollapseSpaces(std::string_view text);

// 1234567 as "1,234,567".
std::string Grouped(std::size_t n);

// `text` safe to show on a terminal: control characters (C0 but TAB, DEL,
// C1) and bytes that are not UTF-8 are written as \xNN; the rest is kept.
std::string Printable(std::string_view text);

// ASCII case-insensitive equality.
bool EqualsFolded(std::string_view a, std::string_view b) noexcept;

}  // namespace quillmere::cli
