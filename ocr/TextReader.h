// Tesseract reading the words of a picture, with its alternatives for each
// word. The model is loaded on the first read and kept while the reader
// lives.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace quillmere::ocr {

class Picture;

// The model cannot be loaded (not installed); what() says what to install.
class ReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;  // pixels of the picture
};

// A reading of a word and its cost: 0 for the reading Tesseract chose in a
// pass, more for one made of characters it found less likely.
struct Reading {
  std::string text;
  float cost = 0;
};

struct ReadWord {
  Box box;
  int line = 0;                   // the line it stands on, in reading order
  std::string text;               // Tesseract's reading
  float confidence = 0;           // 0 to 100
  std::vector<Reading> readings;  // alternatives, cheapest first; the first is `text`
};

class TextReader {
 public:
  // Reads Bengali with the model installed by tesseract-ocr-ben.
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Every word of `picture`, in reading order (lines top to bottom, words
  // left to right). Loads the model first when it is not loaded. Throws
  // ReaderError when it cannot be loaded. One read at a time: calls from
  // several threads wait for each other. Light text on a dark ground is read
  // too: the ground is what most of the picture is, or of `focus` when given
  // (the place of the word that matters, in a picture of several grounds),
  // and then only the line of text nearest its middle is read.
  std::vector<ReadWord> Read(const Picture& picture, const Box* focus = nullptr);

  // More readings of the word at `box` of `picture`, read again alone at
  // other scales; cheapest first, without repeats.
  std::vector<Reading> ReadAgain(const Picture& picture, const Box& box);

 private:
  void Load();

  mutable std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace quillmere::ocr
