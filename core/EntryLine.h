// An entry line of the data file, `headword [ pronunciation ]  description`:
// how every reader finds its parts and every writer composes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

// The length of the headword of a line whose first '[' stands at `bracket`:
// what stands before it less one byte; 0 when the bracket is the line's
// first or second byte. A reader that holds only the line's start finds the
// bracket and asks this.
constexpr std::uint64_t HeadwordLengthBefore(std::uint64_t bracket) noexcept { return bracket < 2 ? 0 : bracket - 1; }

// The headword of an entry line: the bytes before its first '[' less the one
// byte in front of that bracket; empty when there is no '[' or it is the
// line's first or second byte.
inline std::string_view HeadwordOf(std::string_view line) noexcept {
  const std::size_t bracket = line.find('[');
  if (bracket == std::string_view::npos) return {};
  return line.substr(0, static_cast<std::size_t>(HeadwordLengthBefore(bracket)));
}

// Whether HeadwordOf(line) is `word`, a word without '[': the line starts
// with it, and its first '[' follows it after one byte.
inline bool HeadwordIs(std::string_view line, std::string_view word) noexcept {
  const std::size_t n = word.size();
  return n != 0 && line.size() >= n + 2 && line[n] != '[' && line[n + 1] == '[' && line.starts_with(word);
}

// Whether `line` is an entry, as `check` reads lines: it has a headword
// (HeadwordOf) and is well-formed UTF-8.
bool IsEntryLine(std::string_view line) noexcept;

// The parts of an entry line.
struct EntryFields {
  std::string_view headword, pronunciation, description;
};

// The parts of `line`: for the shape ComposeEntryLine writes, the parts it
// was made of; for another line with a headword, what stands between the
// first '[' and the next ']' as the pronunciation and the rest as the
// description, both trimmed of blanks and line breaks; with no ']' after the
// '[', no pronunciation and all that follows the '[' as the description. A
// line without a headword gives empty parts. Without a space before the '[',
// the headword is all that stands before it (trimmed), not cut inside its
// last character as HeadwordOf cuts it.
EntryFields FieldsOf(std::string_view line) noexcept;

// The description of an entry line, FieldsOf(line).description; the whole
// line when it has no headword.
std::string_view DescriptionOf(std::string_view line) noexcept;

// The line made of the three parts: word + " [ " + pronunciation + " ]  " +
// description. FieldsOf gives the parts back.
std::string ComposeEntryLine(std::string_view word, std::string_view pronunciation, std::string_view description);

// ComposeEntryLine's bytes written at `out`, which has room for
// EntryLineSize of the parts; gives the end of what was written.
std::size_t EntryLineSize(std::string_view word, std::string_view pronunciation, std::string_view description) noexcept;
char* WriteEntryLine(char* out, std::string_view word, std::string_view pronunciation,
                     std::string_view description) noexcept;

}  // namespace quillmere
