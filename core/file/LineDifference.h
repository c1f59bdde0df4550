// A kept version stored as the differences from the version that followed
// it: runs of that version's lines to copy, and the lines it lacks. A
// one-word commit's predecessor takes a few dozen bytes this way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::file {

// The bytes that rebuild `text` from `base` (ApplyDifference). Lines end at
// each LF, which they keep; the comparison is of whole lines, byte for byte.
std::string MakeDifference(std::string_view text, std::string_view base);

// `text` again from `base` and MakeDifference(text, base); nothing when the
// difference is damaged or does not fit `base`.
std::optional<std::string> ApplyDifference(std::string_view difference, std::string_view base);

// Whether ApplyDifference(difference, base) gives `text`, found without
// building it.
bool Rebuilds(std::string_view difference, std::string_view base, std::string_view text);

}  // namespace quillmere::file
