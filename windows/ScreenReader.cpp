/*
 * Reads the word nearest the pointer in a screen picture and matches it with the dictionary's
 * headwords. read() gathers the headwords and starts a thread, where ReadNearest() hands the
 * pixels to the reader and lets the headwords vote on its readings; the result is then queued back
 * to this object's thread. One read runs at a time, and a later one blocks its caller until the
 * earlier ends. The idle timer, started again after each result, ends the reader's process.
 */
#include "windows/ScreenReader.h"

#include <cstring>

#include <QCoreApplication>

#include "core/EntryList.h"
#include "core/WordList.h"
#include "find/SuggestionIndex.h"
#include "ocr/PointerReader.h"
#include "ocr/WordVote.h"
#include "windows/Dictionary.h"

namespace quillmere::windows {

using platform::ScreenShot;
namespace {

// The headwords of the dictionary as it was when the read was asked for.
struct Headwords : ocr::Vocabulary {
  std::shared_ptr<const find::SuggestionIndex> index;
  EntryList lines;
  std::vector<find::Suggestion> Suggest(std::string_view text, std::size_t max) const override {
    std::vector<find::Suggestion> out;
    // Without an index there are no suggestions, and the word stays as read. Suggestions past the
    // end of lines are left out, since Headword() indexes lines without a check.
    if (index)
      for (const find::Suggestion& s : index->Suggest(text, max))
        if (s.line < lines.size()) out.push_back(s);
    return out;
  }
  std::string_view Headword(std::size_t line) const override { return HeadwordOf(lines[line]); }
};

// The reader's program: beside this program.
std::string ReaderProgram() {
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere-ocr-reader")).toLocal8Bit().toStdString();
}

ScreenReader::Result ReadNearest(ocr::PointerReader& reader, const ScreenShot& shot, const Headwords& headwords) {
  ScreenReader::Result result;
  const QImage& image = shot.image;
  ocr::ScreenPixels pixels{static_cast<std::uint32_t>(image.width()),
                           static_cast<std::uint32_t>(image.height()),
                           shot.pointer.x(),
                           shot.pointer.y(),
                           {}};
  // At four bytes a pixel, a row 640 wide takes 2560 bytes. The rows are copied one by one because
  // the image's own stride may be longer.
  const std::size_t row = std::size_t{pixels.width} * 4;
  pixels.bgrx.resize(row * pixels.height);
  for (std::uint32_t y = 0; y < pixels.height; ++y)
    std::memcpy(pixels.bgrx.data() + y * row, image.constScanLine(static_cast<int>(y)), row);
  const ocr::WordsAtPointer read = reader.Read(std::move(pixels), ScreenReader::kDeadline);
  if (read.words.empty()) return result;
  const ocr::ReadWord& nearest = read.words[read.nearest];
  const ocr::VotedWord voted = ocr::Vote(read.readings, headwords, 1);
  // Only the first suggestion counts, and only as an Exact or Encoding match; for any other reason
  // the result is the voted text and not a headword.
  const bool headword = !voted.suggestions.empty() && (voted.suggestions.front().reason == find::Reason::Exact ||
                                                       voted.suggestions.front().reason == find::Reason::Encoding);
  result.word = headword ? std::string(headwords.Headword(voted.suggestions.front().line)) : voted.text;
  for (const ocr::ReadWord& w : read.words) {
    if (w.line != nearest.line) continue;
    if (!result.line.empty()) result.line += ' ';
    // The nearest word is told by its address, so an equal word elsewhere on the line stays as
    // read. With "the", "qu1ck", "fox" and a vote of "quick" for the middle one, the line is "the
    // quick fox".
    result.line += &w == &nearest ? voted.text : w.text;
  }
  return result;
}

}  // namespace

ScreenReader::ScreenReader(const Dictionary& dictionary, QObject* parent)
    : QObject(parent),
      dictionary_(dictionary),
      reader_(std::make_shared<ocr::PointerReader>(ReaderProgram())),
      idle_(this) {
  idle_.setSingleShot(true);
  idle_.setInterval(kIdle);
  connect(&idle_, &QTimer::timeout, this, &ScreenReader::release);
}

ScreenReader::~ScreenReader() {
  // The thread uses this object, so it must end first. A result still queued then is dropped with
  // the object, and its done is not called.
  if (running_.valid()) running_.wait();
}

void ScreenReader::read(ScreenShot shot, std::function<void(Result)> done) {
  if (running_.valid()) running_.wait();
  idle_.stop();
  auto headwords = std::make_shared<Headwords>();
  // Fetched on the caller's thread, so the worker never touches dictionary_.
  headwords->index = dictionary_.suggestions();
  headwords->lines = dictionary_.lines();
  running_ = std::async(std::launch::async,
                        [this, reader = reader_, shot = std::move(shot), headwords, done = std::move(done)]() mutable {
                          Result result;
                          try {
                            if (!shot.image.isNull()) result = ReadNearest(*reader, shot, *headwords);
                          } catch (const std::exception& e) {
                            result.failure = QString::fromUtf8(e.what());
                          }
                          // A null picture is never given to the reader; the reason the capture
                          // failed is passed on instead.
                          if (shot.image.isNull()) result.failure = shot.failure;
                          QMetaObject::invokeMethod(
                              this,
                              [this, result = std::move(result), done = std::move(done)] {
                                // Started before done(), so that a done() that calls read() stops
                                // it again.
                                idle_.start();
                                done(result);
                              },
                              Qt::QueuedConnection);
                        });
}

bool ScreenReader::modelLoaded() const { return reader_->running(); }

void ScreenReader::release() {
  // The queued callback of a finished read can start the timer when the next read is already
  // running. The reader is not stopped under that read; the timer runs another round.
  if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    idle_.start();
    return;
  }
  reader_->Stop();
}

}  // namespace quillmere::windows
