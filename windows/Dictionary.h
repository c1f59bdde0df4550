// The dictionary both windows work on: the lines of the data file, the file's
// name, the word list made of the lines, and the commit of new words. The main
// window owns it and hands it to the Add New Word window.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "DataFile.h"
#include "EntryList.h"
#include "NewWordBatch.h"
#include "WordList.h"

// The data file of the working folder.
inline constexpr char kDataFileName[] = "0-Data.txt";

// A read of a data file started ahead, on a thread of its own, so that it
// overlaps building the application and its windows. It builds the word list
// too. Whoever does not take it waits for the thread when it is destroyed.
class DictionaryPreload {
 public:
  explicit DictionaryPreload(std::string fileName);
  ~DictionaryPreload();
  DictionaryPreload(const DictionaryPreload&) = delete;
  DictionaryPreload& operator=(const DictionaryPreload&) = delete;

  const std::string& fileName() const { return fileName_; }

 private:
  friend class Dictionary;
  struct Read {
    quillmere::LoadOutcome outcome;
    quillmere::EntryList lines;
    quillmere::WordList words;
  };
  std::string fileName_;
  std::future<Read> read_;
};

class Dictionary {
 public:
  Dictionary() = default;
  // Takes a preload that Load() uses when it is asked for the same file.
  explicit Dictionary(std::unique_ptr<DictionaryPreload> preload) : preload_(std::move(preload)) {}

  const quillmere::EntryList& lines() const { return lines_; }
  const std::string& fileName() const { return fileName_; }
  const quillmere::WordList& words() const { return words_; }

  // Empties the lines and reads `fileName` into them, as LoadDataFile does
  // (FileError passes through), or takes the preload of that name.
  quillmere::LoadOutcome Load(std::string fileName);

  // Makes the word list that of the lines (it is already after a preload).
  void RebuildWords();

  // Releases the lines; the word list keeps what it shows.
  void Clear();

  // Commits the batch to the file (CommitNewWords); once the file is written,
  // the lines are what was written and `committed` runs. A failure
  // (FileError) leaves the lines as they were.
  void Commit(quillmere::NewWordBatch& batch, const std::function<void()>& committed);

 private:
  std::unique_ptr<DictionaryPreload> preload_;
  quillmere::EntryList lines_;
  std::string fileName_;
  quillmere::WordList words_;
  bool wordsCurrent_ = true;  // words_ is the word list of lines_
};
