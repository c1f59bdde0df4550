// The words of picture files, read with the dictionary's help.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "find/SuggestionIndex.h"
#include "ocr/TextReader.h"

namespace quillmere::cli::commands {

class DictionarySuggestions;

struct WordFound {
  ocr::Box box;
  std::string text;                           // the reading chosen
  std::vector<find::Suggestion> suggestions;  // lines of the data file, best first
};

// Reads pictures with one model, loaded on the first read, and votes on
// each word with the headwords of `suggestions` (which must outlive it).
class PictureWords {
 public:
  explicit PictureWords(const DictionarySuggestions& suggestions);
  ~PictureWords();

  // Every word read in the picture file `path`, in reading order, each with
  // at most `max` suggestions. Throws InputError naming the file when it
  // cannot be read, is no picture of a format read or is too large; and
  // ocr::ReaderError when the model is not installed.
  std::vector<WordFound> Read(const std::string& path, std::size_t max);

 private:
  struct Headwords;
  std::unique_ptr<Headwords> headwords_;
  ocr::TextReader reader_;
};

}  // namespace quillmere::cli::commands
