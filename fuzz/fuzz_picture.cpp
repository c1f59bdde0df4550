// The picture reader: any bytes, as a file given to quillmere-dict ocr. The
// header's size is held to the limits before anything is decoded, and what
// is decoded keeps to them; run under a malloc limit, no input may make it
// allocate more than a picture within them takes.
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "ocr/Picture.h"

namespace quillmere::fuzz {
namespace {

void Check(std::string_view bytes) {
  ocr::PictureLimits limits;
  limits.maxSide = 4096;
  limits.maxPixels = 1'000'000;
  limits.maxFileBytes = 1 << 20;
  bool headerFits = false;
  try {
    const ocr::PictureHeader header = ocr::ReadPictureHeader(bytes);
    headerFits = header.width <= limits.maxSide && header.height <= limits.maxSide &&
                 std::uint64_t{header.width} * header.height <= limits.maxPixels;
  } catch (const ocr::PictureError&) {
  }
  try {
    const ocr::Picture picture = ocr::Picture::Decode(bytes, limits);
    FUZZ_CHECK(headerFits);
    FUZZ_CHECK(!picture.empty());
    FUZZ_CHECK(picture.width() >= 1 && picture.width() <= limits.maxSide);
    FUZZ_CHECK(picture.height() >= 1 && picture.height() <= limits.maxSide);
    FUZZ_CHECK(std::uint64_t{picture.width()} * picture.height() <= limits.maxPixels);
  } catch (const ocr::PictureError& e) {
    FUZZ_CHECK(e.what()[0] != '\0');
  }
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillmere::fuzz::Check({reinterpret_cast<const char*>(data), size});
  return 0;
}
