// The dictionary both windows work on: the lines of the data file, the file's
// name, the word list made of the lines, and the commit of new words. The main
// window owns it and hands it to the Add New Word window.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "core/Commit.h"
#include "core/DataFile.h"
#include "core/EntryList.h"
#include "core/NewWordBatch.h"
#include "core/WordList.h"

namespace quillmere::find {
class SuggestionIndex;
}

namespace quillmere::windows {
// The data file of the working folder.
inline constexpr char kDataFileName[] = "0-Data.txt";

class Dictionary {
 public:
  // Files at least this large are worth reading on a thread of their own.
  static constexpr std::int64_t kBackgroundReadSize = 4 << 20;

  Dictionary() = default;
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  const quillmere::EntryList& lines() const { return lines_; }
  const std::string& fileName() const { return fileName_; }
  const quillmere::WordList& words() const { return words_; }
  // The file's state when the lines were read, and whether they are an
  // interrupted rewrite's (see LoadDataFile).
  const quillmere::LoadedFile& loadedFrom() const { return loaded_; }

  // Empties the lines and reads `fileName` into them, as LoadDataFile does
  // (FileError passes through), after bringing back what other programs
  // wrote into versions of it that saves replaced (RecoverReplacedVersions).
  // What the user should know of the file is in notes() then.
  quillmere::LoadOutcome Load(std::string fileName);

  // Whether `fileName` is a regular file of at least kBackgroundReadSize
  // bytes, as far as a look at it tells.
  static bool IsLarge(const std::string& fileName);

  // Empties the lines and starts reading `fileName`, and building its word
  // list, on a thread of its own; `done` runs on that thread when it ends.
  void StartLoad(std::string fileName, std::function<void()> done);
  // Takes the result of StartLoad's read, waiting for it if need be; the
  // read's FileError passes through.
  quillmere::LoadOutcome FinishLoad();
  bool loading() const { return pending_.valid(); }

  // What the last load found in or beside the file, for the user.
  const quillmere::FileNotes& notes() const { return notes_; }

  // Whether the lines may be shown: those of a mapped file are still the
  // bytes mapped (FileMapping::Sound). They are not when another program
  // wrote the file while this one was stopped past the lease's break time.
  bool LinesSound() const { return !loaded_.mapping || loaded_.mapping->Sound(); }
  // Reads the file again as Load does, after its mapped lines were found
  // lost (LinesSound()); notes() says so first.
  quillmere::LoadOutcome ReadAgain();

  // The index of suggestions for the lines, once one was built for them (it
  // is made on a thread; the lines' owner hands it over), else null.
  const std::shared_ptr<const quillmere::find::SuggestionIndex>& suggestions() const { return suggestions_; }
  void setSuggestions(std::shared_ptr<const quillmere::find::SuggestionIndex> index) {
    suggestions_ = std::move(index);
  }

  // What changed between two readings of the file, for the user: how many
  // lines came and went, and how many it holds now.
  static std::string ChangeNote(const quillmere::EntryList& before, const quillmere::EntryList& after);

  // Makes the word list that of the lines (it is already after FinishLoad).
  void RebuildWords();

  // Releases the lines; the word list keeps what it shows.
  void Clear();

  // Commits the batch to the file (CommitNewWords); once the file is written,
  // the lines are what was written and `committed` runs. A failure
  // (FileError) leaves the lines as they were. When the file holds far fewer
  // lines than were read, `confirmShrink` decides; when it says no, nothing
  // is written and the result says `cancelled`.
  quillmere::CommitResult Commit(quillmere::NewWordBatch& batch, const std::function<void()>& committed,
                                 const quillmere::ShrinkQuestion& confirmShrink = {});

 private:
  struct Read {
    quillmere::LoadOutcome outcome;
    quillmere::EntryList lines;
    quillmere::WordList words;
    quillmere::FileNotes notes;
    quillmere::LoadedFile loaded;
  };

  static quillmere::LoadOutcome LoadRecovering(const std::string& fileName, quillmere::EntryList& lines,
                                               quillmere::FileNotes& notes, quillmere::LoadedFile& loaded,
                                               const quillmere::MapLarge* map = nullptr);

  std::future<Read> pending_;
  quillmere::EntryList lines_;
  std::string fileName_;
  quillmere::FileNotes notes_;
  quillmere::WordList words_;
  quillmere::LoadedFile loaded_;
  bool wordsCurrent_ = true;  // words_ is the word list of lines_
  std::shared_ptr<const quillmere::find::SuggestionIndex> suggestions_;
};

}  // namespace quillmere::windows
