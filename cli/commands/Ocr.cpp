#include "cli/commands/Ocr.h"

#include <sys/stat.h>

#include "cli/FileInput.h"
#include "cli/commands/Suggestions.h"
#include "core/WordList.h"
#include "ocr/Picture.h"
#include "ocr/WordVote.h"

namespace quillmere::cli::commands {

struct PictureWords::Headwords : ocr::Vocabulary {
  explicit Headwords(const DictionarySuggestions& s) : suggestions(s) {}
  std::vector<find::Suggestion> Suggest(std::string_view text, std::size_t max) const override {
    return suggestions.Suggest(text, max);
  }
  std::string_view Headword(std::size_t line) const override { return HeadwordOf(suggestions.Line(line)); }
  const DictionarySuggestions& suggestions;
};

PictureWords::PictureWords(const DictionarySuggestions& suggestions)
    : headwords_(std::make_unique<Headwords>(suggestions)) {}

PictureWords::~PictureWords() = default;

std::vector<WordFound> PictureWords::Read(const std::string& path, std::size_t max) {
  const ocr::PictureLimits limits;
  // The size is known before a byte is read.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > limits.maxFileBytes)
    throw InputError(path + ": the file is larger than " + std::to_string(limits.maxFileBytes >> 20) + " MiB");
  const Bytes bytes = ReadWholeFile(path);
  ocr::Picture picture;
  try {
    picture = ocr::Picture::Decode(bytes.view(), limits);
  } catch (const ocr::PictureError& e) {
    throw InputError(path + ": " + e.what());
  }
  std::vector<WordFound> found;
  for (ocr::ReadWord& word : reader_.Read(picture)) {
    std::vector<ocr::Reading> readings = std::move(word.readings);
    for (ocr::Reading& r : reader_.ReadAgain(picture, word.box)) readings.push_back(std::move(r));
    ocr::VotedWord voted = ocr::Vote(readings, *headwords_, max);
    found.push_back({word.box, std::move(voted.text), std::move(voted.suggestions)});
  }
  return found;
}

}  // namespace quillmere::cli::commands
