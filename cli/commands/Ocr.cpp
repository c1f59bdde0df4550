/*
 * Turns one picture file at a time into words with dictionary suggestions. This process checks the
 * file's size and the picture's bytes; the reading itself happens in the process behind `reader_`,
 * which is given the bytes and the time limit. For each word a box and its readings come back, and
 * ocr::Vote settles the text and the suggestions with the help of the dictionary's headwords.
 * Troubles of a single picture leave as InputError, so that a caller can go on with the next one.
 */
#include "cli/commands/Ocr.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "cli/FileInput.h"
#include "cli/commands/Command.h"
#include "cli/commands/Suggestions.h"
#include "core/WordList.h"
#include "ocr/Picture.h"
#include "ocr/ReaderService.h"
#include "ocr/WordVote.h"

namespace quillmere::cli::commands {
namespace {

// Lets the vote query the dictionary. It holds only a reference, so the suggestions must outlive
// it.
struct Headwords : ocr::Vocabulary {
  explicit Headwords(const DictionarySuggestions& s) : suggestions(s) {}
  std::vector<find::Suggestion> Suggest(std::string_view text, std::size_t max) const override {
    return suggestions.Suggest(text, max);
  }
  std::string_view Headword(std::size_t line) const override { return HeadwordOf(suggestions.Line(line)); }
  const DictionarySuggestions& suggestions;
};

std::chrono::milliseconds TimeLimit() {
  const char* given = std::getenv("QUILLMERE_OCR_TIME_LIMIT");
  if (!given || !*given) return kPictureTimeLimit;
  char* end = nullptr;
  const double seconds = std::strtod(given, &end);
  // `*end` refuses trailing text such as "10s"; the negated range also refuses NaN, which fails
  // both comparisons.
  if (*end || !(seconds > 0 && seconds <= 86400))
    throw Failure(std::string("QUILLMERE_OCR_TIME_LIMIT is \"") + given +
                  "\"; it must be a number of seconds, more than 0 and at most 86400");
  // Rounded up, so that a tiny limit never becomes 0: "0.0001" gives 1 ms, "2.5" gives 2500 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::string Seconds(std::chrono::milliseconds time) {
  const long long ms = time.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000) {
    // Adding 1000 keeps the leading zeros: 1050 ms leaves 50, then "1050", "050" and "05", which
    // gives "1.05 s". The loop below ends because the remainder is not 0.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

}  // namespace

// A bad limit throws before Start() is reached, so no process is started for it.
PictureWords::PictureWords() : timeLimit_(TimeLimit()), reader_(ocr::ServeReads) { reader_.Start(); }

PictureWords::~PictureWords() = default;

std::vector<WordFound> PictureWords::Read(const std::string& path, const DictionarySuggestions& suggestions,
                                          std::size_t max) {
  const ocr::PictureLimits limits;
  // The size is known before a byte is read.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > limits.maxFileBytes)
    throw InputError(path + ": the file is larger than " + std::to_string(limits.maxFileBytes >> 20) + " MiB");
  ocr::WordsAtPointer read;
  try {
    ocr::PictureFile file;
    {
      // The block ends the life of `bytes` before the read, which may last as long as the time
      // limit.
      const Bytes bytes = ReadWholeFile(path);
      ocr::CheckPicture(bytes.view(), limits);
      file.bytes.assign(bytes.view());
    }
    read = reader_.Read(std::move(file), timeLimit_);
  } catch (const ocr::PictureError& e) {
    throw InputError(path + ": " + e.what());
  } catch (const ocr::ReaderTimeout&) {
    throw InputError(path + ": not read within the time limit of " + Seconds(timeLimit_) + "; given up");
  } catch (const ocr::ReaderFailure&) {
    // Passed on unchanged: as an InputError it would count as one bad picture. This handler has to
    // stand before the one for ReaderError.
    throw;
  } catch (const ocr::ReaderError& e) {
    // The reading process ended (brought down by the picture): the next
    // picture starts another.
    throw InputError(path + ": " + e.what());
  }
  const Headwords headwords(suggestions);
  std::vector<WordFound> found;
  for (ocr::ReadWord& word : read.words) {
    ocr::VotedWord voted = ocr::Vote(word.readings, headwords, max);
    found.push_back({word.box, std::move(voted.text), std::move(voted.suggestions)});
  }
  return found;
}

}  // namespace quillmere::cli::commands
