/*
 * Fills the lines from the data file in one of two ways. Load reads on the calling thread and
 * leaves the word list stale until RebuildWords; StartLoad reads on another thread into a separate
 * Read, which FinishLoad moves into the members together with a finished word list. Until then the
 * lines are empty. Load, StartLoad, Clear and a written commit all drop the suggestions and mark
 * the word list stale, since both belong to the lines that were replaced.
 */
#include "windows/Dictionary.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "core/EntryOrder.h"

#include "find/StoredIndex.h"
#include "find/SuggestionIndex.h"

namespace quillmere::windows {
// A read still running is waited for before the members go; its result, or its failure, is
// dropped.
Dictionary::~Dictionary() {
  if (pending_.valid()) pending_.wait();
}

LoadOutcome Dictionary::LoadRecovering(const std::string& fileName, EntryList& lines, FileNotes& notes,
                                       LoadedFile& loaded, const MapLarge* map) {
  notes.clear();
  RecoverReplacedVersions(fileName, notes);
  return LoadDataFile(fileName, lines, {.notes = &notes, .loaded = &loaded, .map = map});
}

LoadOutcome Dictionary::Load(std::string fileName) {
  lines_.clear();
  suggestions_.reset();
  fileName_ = std::move(fileName);
  wordsCurrent_ = false;
  loaded_ = {};
  return LoadRecovering(fileName_, lines_, notes_, loaded_);
}

LoadOutcome Dictionary::ReadAgain() {
  const LoadOutcome outcome = Load(fileName_);
  // Load empties the notes first, so this one can only be added afterwards; it goes in front of
  // whatever the load reported.
  notes_.insert(notes_.begin(), file::Quoted("", fileName_) +
                                    " was written by another program while Quillmere was stopped; its lines were read "
                                    "again");
  return outcome;
}

bool Dictionary::IsLarge(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kBackgroundReadSize;
}

void Dictionary::StartLoad(std::string fileName, std::function<void()> done) {
  lines_.clear();
  suggestions_.reset();
  fileName_ = std::move(fileName);
  wordsCurrent_ = false;
  pending_ = std::async(std::launch::async, [name = fileName_, done = std::move(done)] {
    // Runs `done` from a destructor so that it is called when the read throws too. It runs before
    // the future is ready, so FinishLoad may still wait a moment.
    struct Notify {
      const std::function<void()>& done;
      ~Notify() {
        if (done) done();
      }
    } notify{done};
    Read read{LoadOutcome::Missing, {}, {}, {}, {}};
    // A large file is mapped; with a stored index of it, its lines and
    // headwords are where the index says, and not one page is read for them.
    std::shared_ptr<const find::StoredIndex> stored;
    const MapLarge map = find::StoredIndex::KeptLines(name, stored);
    read.outcome = LoadRecovering(name, read.lines, read.notes, read.loaded, &map);
    // The stored keys are used only when the lines start exactly where the index says; otherwise,
    // or when that rebuild returns false, the words are built from the lines.
    if (!stored || read.lines.offsets() != stored->starts() || !read.words.Rebuild(read.lines, stored->keys(), stored))
      read.words.Rebuild(read.lines);
    // The lines stay in the page cache; the pages are mapped again when read.
    if (read.loaded.mapping) read.loaded.mapping->Release();
    return read;
  });
}

LoadOutcome Dictionary::FinishLoad() {
  // Emptying pending_ first makes loading() false even when get() throws; the lines then stay
  // empty.
  Read read = std::exchange(pending_, {}).get();  // rethrows the read's FileError
  lines_ = std::move(read.lines);
  words_ = std::move(read.words);
  notes_ = std::move(read.notes);
  loaded_ = read.loaded;
  wordsCurrent_ = true;
  return read.outcome;
}

namespace {

// 110000 as "110,000".
std::string Grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 110000 has six, so one comes before
    // index 3.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string Lines(std::size_t n) { return Grouped(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

std::string Dictionary::ChangeNote(const EntryList& before, const EntryList& after) {
  const std::size_t came = LinesNotIn(after, before).size(), went = LinesNotIn(before, after).size();
  std::string note = "Read " + std::string(kDataFileName) + " again: ";
  if (came == 0 && went == 0)
    note += "no line came or went";
  else
    note += Lines(came) + " came and " + Lines(went) + " went";
  return note + "; it holds " + Lines(after.size()) + ".";
}

void Dictionary::RebuildWords() {
  // Does nothing while the list is current, so repeated calls are cheap.
  if (!wordsCurrent_) words_.Rebuild(lines_);
  wordsCurrent_ = true;
}

void Dictionary::Clear() {
  lines_.clear();
  suggestions_.reset();
  wordsCurrent_ = false;
}

quillmere::CommitResult Dictionary::Commit(NewWordBatch& batch, const std::function<void()>& committed,
                                           const quillmere::ShrinkQuestion& confirmShrink) {
  return CommitNewWords(
      batch, lines_, fileName_,
      [&] {
        // The flags change before `committed` runs, so a RebuildWords called from it does rebuild.
        wordsCurrent_ = false;
        loaded_ = {};  // what was written: its stored index is made anew
        suggestions_.reset();
        if (committed) committed();
      },
      confirmShrink);
}

}  // namespace quillmere::windows
