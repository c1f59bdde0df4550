// The lines of the history and favourites logs: fields separated by TABs,
// the first a UTC time stamp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::kept {

// Seconds since 1970-01-01 00:00 UTC.
using Seconds = std::int64_t;

// The present time.
Seconds Now() noexcept;

// `fields` joined by TABs into one line; a TAB, LF, CR or backslash inside a
// field is written \t, \n, \r or \\, so the line holds no line break and
// splits back into the same fields.
std::string JoinFields(std::initializer_list<std::string_view> fields);

// The fields of a line JoinFields made, with their escapes undone; another
// backslash sequence is kept as it is.
std::vector<std::string> SplitFields(std::string_view line);

// "YYYY-MM-DDTHH:MM:SSZ" for `time`, in UTC.
std::string FormatTimestamp(Seconds time);

// The time FormatTimestamp wrote as exactly `text`; nothing for any other
// text or an impossible date.
std::optional<Seconds> ParseTimestamp(std::string_view text) noexcept;

// "YYYY-MM-DD HH:MM" for `time`, in the local time zone: what is shown.
std::string LocalTimeText(Seconds time);

}  // namespace quillmere::kept
