// The words of picture files, read with the dictionary's help.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "find/SuggestionIndex.h"
#include "ocr/PointerReader.h"

namespace quillmere::cli::commands {

class DictionarySuggestions;

struct WordFound {
  ocr::Box box;
  std::string text;                           // the reading chosen
  std::vector<find::Suggestion> suggestions;  // lines of the data file, best first
};

// How long a picture may take to read, unless the environment's
// QUILLMERE_OCR_TIME_LIMIT gives another number of seconds.
inline constexpr std::chrono::milliseconds kPictureTimeLimit{10'000};

// Reads pictures in a process of its own (this one forked, before the
// dictionary is opened), which loads the model on the first read and is
// ended when a picture takes longer than the time limit; and votes on each
// word with the headwords of the dictionary.
class PictureWords {
 public:
  // Starts the reading process. Throws Failure for a time limit in the
  // environment that is no number of seconds.
  PictureWords();
  ~PictureWords();

  // Every word read in the picture file `path`, in reading order, each with
  // at most `max` suggestions of `suggestions`. Throws InputError naming the
  // file when it cannot be read, is no picture of a format read, is too
  // large or takes longer than the time limit; and ocr::ReaderError when
  // the model is not installed.
  std::vector<WordFound> Read(const std::string& path, const DictionarySuggestions& suggestions, std::size_t max);

  std::chrono::milliseconds timeLimit() const { return timeLimit_; }

 private:
  std::chrono::milliseconds timeLimit_;
  ocr::PointerReader reader_;
};

}  // namespace quillmere::cli::commands
