/*
 * Splits an entry line into headword, pronunciation and description, and composes a line from
 * them. Reading tries the exact shape the writer produces first, keeping its bytes untrimmed, and
 * falls back to looser bracket matching with trimmed parts. The fields are views into the line, so
 * they last only as long as its bytes.
 */
#include "core/EntryLine.h"

#include <cstring>

#include "core/ByteText.h"

namespace quillmere {
namespace {

constexpr std::string_view kOpen = " [ ", kClose = " ]  ";

}  // namespace

bool IsEntryLine(std::string_view line) noexcept { return !HeadwordOf(line).empty() && IsValidUtf8(line); }

EntryFields FieldsOf(std::string_view line) noexcept {
  EntryFields fields;
  if (HeadwordOf(line).empty()) return fields;
  const std::size_t bracket = line.find('[');
  // A non-empty headword means the bracket is at index 2 or later, so bracket - 1 is in range.
  const bool spaced = line[bracket - 1] == ' ';
  // Without a space before '[', the headword is all that stands before it,
  // not cut inside its last character.
  fields.headword = spaced ? HeadwordOf(line) : Trim(line.substr(0, bracket));
  const std::string_view rest = line.substr(bracket + 1);
  if (spaced && rest.starts_with(' ')) {
    // Starting at 1 skips the blank after '[' and keeps close - 1 from wrapping. An empty
    // pronunciation still works: in "w [  ]  d" close is 1, giving "" and "d".
    const std::size_t close = rest.find(kClose, 1);
    if (close != std::string_view::npos) {
      fields.pronunciation = rest.substr(1, close - 1);
      fields.description = rest.substr(close + kClose.size());
      return fields;
    }
  }
  // Looser shapes end here: "cat [kat] small" gives "kat" and "small".
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    fields.description = Trim(rest);
  } else {
    fields.pronunciation = Trim(rest.substr(0, close));
    fields.description = Trim(rest.substr(close + 1));
  }
  return fields;
}

std::string_view DescriptionOf(std::string_view line) noexcept {
  return HeadwordOf(line).empty() ? line : FieldsOf(line).description;
}

std::size_t EntryLineSize(std::string_view word, std::string_view pronunciation,
                          std::string_view description) noexcept {
  return word.size() + kOpen.size() + pronunciation.size() + kClose.size() + description.size();
}

char* WriteEntryLine(char* out, std::string_view word, std::string_view pronunciation,
                     std::string_view description) noexcept {
  for (const std::string_view part : {word, kOpen, pronunciation, kClose, description}) {
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!part.empty()) std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  return out;
}

std::string ComposeEntryLine(std::string_view word, std::string_view pronunciation, std::string_view description) {
  std::string line(EntryLineSize(word, pronunciation, description), '\0');
  WriteEntryLine(line.data(), word, pronunciation, description);
  return line;
}

}  // namespace quillmere
