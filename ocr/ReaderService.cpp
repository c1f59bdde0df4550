#include "ocr/ReaderService.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "ocr/Exchange.h"
#include "ocr/Picture.h"
#include "ocr/TextReader.h"

namespace quillmere::ocr {
namespace {

// How far the point (x, y) is from `box`: 0 inside it.
long long Distance(const Box& box, int x, int y) {
  const long long dx = std::max({0, box.x - x, x - (box.x + box.width)});
  const long long dy = std::max({0, box.y - y, y - (box.y + box.height)});
  // Another line is further than the same line's neighbour.
  return dx * dx + 4 * dy * dy;
}

WordsAtPointer ReadAtPointer(TextReader& reader, const ScreenPixels& pixels) {
  WordsAtPointer result;
  const Picture picture = Picture::FromBgrx(pixels.bgrx.data(), pixels.width, pixels.height,
                                            std::size_t{pixels.width} * 4, PictureLimits{.maxPixels = kMaxScreenPixels});
  // The ground around the pointer tells dark text from light.
  const Box focus{std::max(0, pixels.pointerX - 48), std::max(0, pixels.pointerY - 16), 96, 32};
  result.words = reader.Read(picture, &focus);
  if (result.words.empty()) return result;
  const auto nearest = std::min_element(result.words.begin(), result.words.end(), [&](const auto& a, const auto& b) {
    return Distance(a.box, pixels.pointerX, pixels.pointerY) < Distance(b.box, pixels.pointerX, pixels.pointerY);
  });
  result.nearest = static_cast<std::size_t>(nearest - result.words.begin());
  result.readings = nearest->readings;
  for (Reading& r : reader.ReadAgain(picture, nearest->box)) result.readings.push_back(std::move(r));
  return result;
}

// Every word of a picture file, each with its readings and those of reading
// it again alone.
WordsAtPointer ReadPictureFile(TextReader& reader, PictureFile file) {
  const Picture picture = Picture::Decode(file.bytes);
  // The file's bytes are not kept while the picture is read.
  std::string().swap(file.bytes);
  WordsAtPointer result;
  result.words = reader.Read(picture);
  for (ReadWord& word : result.words)
    for (Reading& r : reader.ReadAgain(picture, word.box)) word.readings.push_back(std::move(r));
  return result;
}

}  // namespace

int ServeReads(int fd) {
  TextReader reader;
  try {
    while (std::optional<ReadRequest> request = ReceiveRequest(fd)) {
      bool sent = false;
      try {
        if (auto* file = std::get_if<PictureFile>(&*request))
          sent = SendWords(fd, ReadPictureFile(reader, std::move(*file)));
        else
          sent = SendWords(fd, ReadAtPointer(reader, std::get<ScreenPixels>(*request)));
      } catch (const PictureError& e) {
        sent = SendRefusal(fd, e.what());
      } catch (const std::exception& e) {
        sent = SendFailure(fd, e.what());
      }
      if (!sent) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmere-ocr-reader: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace quillmere::ocr
