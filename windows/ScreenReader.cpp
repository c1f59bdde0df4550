#include "windows/ScreenReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <malloc.h>

#include "core/EntryList.h"
#include "core/WordList.h"
#include "find/SuggestionIndex.h"
#include "ocr/Picture.h"
#include "ocr/TextReader.h"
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
    if (index)
      for (const find::Suggestion& s : index->Suggest(text, max))
        if (s.line < lines.size()) out.push_back(s);
    return out;
  }
  std::string_view Headword(std::size_t line) const override { return HeadwordOf(lines[line]); }
};

// Gives the system back the pages of the reading libraries' code that the
// reads brought in, as the model's memory is given back: mappings of their
// files that no page of this process has changed (so no relocated data) are
// dropped, to be read from the file again when needed.
void DropLibraryPages() {
  std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
  if (!smaps) return;
  char line[512];
  unsigned long from = 0, to = 0;
  bool library = false;
  while (std::fgets(line, sizeof line, smaps)) {
    unsigned long a = 0, b = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &a, &b, perms) == 3 && std::strchr(line, '/')) {
      from = a, to = b;
      library = perms[1] != 'w' && (std::strstr(line, "/libtesseract.so") || std::strstr(line, "/liblept.so"));
    } else if (library && std::strncmp(line, "Anonymous:", 10) == 0) {
      if (std::strtoul(line + 10, nullptr, 10) == 0) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
      library = false;
    }
  }
  std::fclose(smaps);
}

// How far `p` is from `box`: 0 inside it.
long long Distance(const ocr::Box& box, QPoint p) {
  const long long dx = std::max({0, box.x - p.x(), p.x() - (box.x + box.width)});
  const long long dy = std::max({0, box.y - p.y(), p.y() - (box.y + box.height)});
  // Another line is further than the same line's neighbour.
  return dx * dx + 4 * dy * dy;
}

ScreenReader::Result ReadNearest(ocr::TextReader& reader, const ScreenShot& shot, const Headwords& headwords) {
  ScreenReader::Result result;
  const QImage& image = shot.image;
  const ocr::Picture picture = ocr::Picture::FromBgrx(image.constBits(), static_cast<std::uint32_t>(image.width()),
                                                      static_cast<std::uint32_t>(image.height()),
                                                      static_cast<std::size_t>(image.bytesPerLine()));
  // The ground around the pointer tells dark text from light.
  const ocr::Box focus{std::max(0, shot.pointer.x() - 48), std::max(0, shot.pointer.y() - 16), 96, 32};
  std::vector<ocr::ReadWord> words = reader.Read(picture, &focus);
  if (words.empty()) return result;
  const auto nearest = std::min_element(words.begin(), words.end(), [&](const auto& a, const auto& b) {
    return Distance(a.box, shot.pointer) < Distance(b.box, shot.pointer);
  });
  std::vector<ocr::Reading> readings = nearest->readings;
  for (ocr::Reading& r : reader.ReadAgain(picture, nearest->box)) readings.push_back(std::move(r));
  const ocr::VotedWord voted = ocr::Vote(readings, headwords, 1);
  const bool headword = !voted.suggestions.empty() && (voted.suggestions.front().reason == find::Reason::Exact ||
                                                       voted.suggestions.front().reason == find::Reason::Encoding);
  result.word = headword ? std::string(headwords.Headword(voted.suggestions.front().line)) : voted.text;
  for (const ocr::ReadWord& w : words) {
    if (w.line != nearest->line) continue;
    if (!result.line.empty()) result.line += ' ';
    result.line += &w == &*nearest ? voted.text : w.text;
  }
  return result;
}

}  // namespace

ScreenReader::ScreenReader(const Dictionary& dictionary, QObject* parent)
    : QObject(parent), dictionary_(dictionary), reader_(std::make_shared<ocr::TextReader>()), idle_(this) {
  idle_.setSingleShot(true);
  idle_.setInterval(kIdle);
  connect(&idle_, &QTimer::timeout, this, &ScreenReader::release);
}

ScreenReader::~ScreenReader() {
  if (running_.valid()) running_.wait();
}

void ScreenReader::read(ScreenShot shot, std::function<void(Result)> done) {
  if (running_.valid()) running_.wait();
  idle_.stop();
  auto headwords = std::make_shared<Headwords>();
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
                          if (shot.image.isNull()) result.failure = shot.failure;
                          QMetaObject::invokeMethod(
                              this,
                              [this, result = std::move(result), done = std::move(done)] {
                                idle_.start();
                                done(result);
                              },
                              Qt::QueuedConnection);
                        });
}

bool ScreenReader::modelLoaded() const { return reader_->loaded(); }

void ScreenReader::release() {
  if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    idle_.start();
    return;
  }
  reader_->Release();
  // What the model took goes back to the system, not only to the heap.
  ::malloc_trim(0);
  DropLibraryPages();
}

}  // namespace quillmere::windows
