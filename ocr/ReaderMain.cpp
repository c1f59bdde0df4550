// quillmere-ocr-reader: the reader of the word under the pointer, a process
// of the dictionary's own (PointerReader.h). It reads each picture sent on its
// input, a socket that is also its output, answers with the words read, and
// ends at the end of its input.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "ocr/Picture.h"
#include "ocr/PointerReader.h"
#include "ocr/TextReader.h"

using namespace quillmere::ocr;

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
  const Picture picture =
      Picture::FromBgrx(pixels.bgrx.data(), pixels.width, pixels.height, std::size_t{pixels.width} * 4);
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

}  // namespace

int main() {
  TextReader reader;
  try {
    while (const std::optional<ScreenPixels> pixels = ReceivePixels(STDIN_FILENO)) {
      bool sent = false;
      try {
        sent = SendWords(STDOUT_FILENO, ReadAtPointer(reader, *pixels));
      } catch (const std::exception& e) {
        sent = SendFailure(STDOUT_FILENO, e.what());
      }
      if (!sent) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmere-ocr-reader: %s\n", e.what());
    return 1;
  }
  return 0;
}
