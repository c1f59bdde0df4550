/*
 * Converts between log fields or times and their text. JoinFields and SplitFields are inverses
 * through backslash escapes, and FormatTimestamp and ParseTimestamp are the same for UTC times of
 * four-digit years. LocalTimeText shares Format with the time stamps but is for display and is not
 * read back.
 */
#include "core/kept/LogRecord.h"

#include <chrono>
#include <cstdio>
#include <time.h>
#include <utility>

namespace quillmere::kept {
namespace {

namespace chrono = std::chrono;

// The number in text[at, at + digits), or -1 when they are not all digits.
int Digits(std::string_view text, std::size_t at, std::size_t digits) noexcept {
  // Does no bounds check: the caller must know that `at + digits` lies within the text, as
  // ParseTimestamp does by comparing lengths first.
  int n = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// `time` as "YYYY-MM-DDTHH:MM:SSZ" in UTC, or as "YYYY-MM-DD HH:MM" in the
// local time zone.
std::string Format(Seconds time, bool local) {
  const time_t t = static_cast<time_t>(time);
  struct tm tm {};
  if (local) {
    ::localtime_r(&t, &tm);
  } else {
    ::gmtime_r(&t, &tm);
  }
  char out[48];
  // The local form uses only the first five numbers; printf ignores surplus arguments. struct tm
  // counts years from 1900 and months from 0.
  std::snprintf(out, sizeof out, local ? "%04d-%02d-%02d %02d:%02d" : "%04d-%02d-%02dT%02d:%02d:%02dZ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

}  // namespace

Seconds Now() noexcept {
  return chrono::duration_cast<chrono::seconds>(chrono::system_clock::now().time_since_epoch()).count();
}

std::string JoinFields(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (const std::string_view field : fields) {
    if (!std::exchange(first, false)) line.push_back('\t');
    for (const char c : field) {
      switch (c) {
        case '\t':
          line += "\\t";
          break;
        case '\n':
          line += "\\n";
          break;
        case '\r':
          line += "\\r";
          break;
        // Escaping the backslash itself keeps a typed backslash and 't' apart from an escaped TAB:
        // it is written with two backslashes and splits back into the same two characters.
        case '\\':
          line += "\\\\";
          break;
        default:
          line.push_back(c);
      }
    }
  }
  return line;
}

std::vector<std::string> SplitFields(std::string_view line) {
  // Starts with one field, so an empty line gives one empty field and n TABs give n + 1 fields.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[i + 1];
      // 0 means that the pair is no known escape. Then only the backslash is taken and the next
      // character gets its own turn, so a TAB after a stray backslash still separates fields.
      const char plain = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next == '\\' ? '\\' : 0;
      if (plain) {
        fields.back().push_back(plain);
        ++i;
      } else {
        fields.back().push_back(c);
      }
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::string FormatTimestamp(Seconds time) { return Format(time, false); }

std::optional<Seconds> ParseTimestamp(std::string_view text) noexcept {
  // A '0' marks a place for a digit, tested later by Digits; every other character must match
  // exactly. The equal length makes the fixed offsets below valid.
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] != '0' && text[i] != kShape[i]) return std::nullopt;
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  const chrono::year_month_day date{chrono::year(year), chrono::month(static_cast<unsigned>(month)),
                                    chrono::day(static_cast<unsigned>(day))};
  // date.ok() knows the length of each month, so 2025-02-30 is refused. Second 60, a leap second,
  // is let through and counts as the first second of the next minute.
  if (year < 0 || month < 0 || day < 0 || !date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60)
    return std::nullopt;
  const auto days = chrono::sys_days(date).time_since_epoch().count();
  // Widened to 64 bits before multiplying. For 1970-01-02T01:00:05Z this is 1 * 86400 + 3600 + 5 =
  // 90005.
  return static_cast<Seconds>(days) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string LocalTimeText(Seconds time) { return Format(time, true); }

}  // namespace quillmere::kept
