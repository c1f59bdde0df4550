#include "Dictionary.h"

using namespace quillmere;

DictionaryPreload::DictionaryPreload(std::string fileName)
    : fileName_(std::move(fileName)), read_(std::async(std::launch::async, [name = fileName_] {
        Read read{LoadOutcome::Missing, {}, {}};
        read.outcome = LoadDataFile(name, read.lines);
        read.words.Rebuild(read.lines);
        return read;
      })) {}

DictionaryPreload::~DictionaryPreload() {
  if (read_.valid()) read_.wait();
}

LoadOutcome Dictionary::Load(std::string fileName) {
  lines_.clear();
  fileName_ = std::move(fileName);
  if (preload_ && preload_->fileName() == fileName_) {
    const std::unique_ptr<DictionaryPreload> preload = std::move(preload_);
    DictionaryPreload::Read read = preload->read_.get();  // rethrows the read's FileError
    lines_ = std::move(read.lines);
    words_ = std::move(read.words);
    wordsCurrent_ = true;
    return read.outcome;
  }
  wordsCurrent_ = false;
  return LoadDataFile(fileName_, lines_);
}

void Dictionary::RebuildWords() {
  if (!wordsCurrent_) words_.Rebuild(lines_);
  wordsCurrent_ = true;
}

void Dictionary::Clear() {
  lines_.clear();
  wordsCurrent_ = false;
}

void Dictionary::Commit(NewWordBatch& batch, const std::function<void()>& committed) {
  CommitNewWords(batch, lines_, fileName_, [&] {
    wordsCurrent_ = false;
    if (committed) committed();
  });
}
