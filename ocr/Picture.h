// A picture to read text from: decoded from the bytes of a PNG, JPEG,
// PBM/PGM/PPM or TIFF file, or made from pixels taken off the screen, and
// kept as grey. Its size is checked from the file's header before anything
// is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct Pix;

namespace quillmere::ocr {

// A picture that cannot be read; what() is the message for the user.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest picture file read. Decoding it may take 8 bytes a pixel for a
// moment (a PNG of colour and transparency: libpng's rows and Leptonica's
// picture), so the largest, with its file, takes under 200 MB; it is then
// kept as grey, a byte a pixel. Tesseract reads no side over 32,767 pixels.
struct PictureLimits {
  std::uint32_t maxSide = 32767;
  std::uint64_t maxPixels = 16'000'000;
  std::uint64_t maxFileBytes = std::uint64_t{64} << 20;
};

enum class PictureFormat { Png, Jpeg, Tiff, Pnm };

// The format and size a file's header gives.
struct PictureHeader {
  PictureFormat format;
  std::uint32_t width = 0, height = 0;
};

// Reads the header of a picture file. Throws PictureError for a file that
// is none of the formats read, or whose header is cut short or malformed.
PictureHeader ReadPictureHeader(std::string_view bytes);

// Holds the file `bytes` and the size its header gives to `limits`: throws
// PictureError as Picture::Decode does before decoding.
PictureHeader CheckPicture(std::string_view bytes, const PictureLimits& limits = {});

class Picture {
 public:
  Picture() = default;
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Decodes `bytes` into grey. Throws PictureError when the header says
  // neither a known format nor a size within `limits` (checked before
  // decoding), or when decoding fails.
  static Picture Decode(std::string_view bytes, const PictureLimits& limits = {});

  // A copy of pixels in memory: rows of `stride` bytes, 4 bytes a pixel,
  // blue, green, red and one unused byte (X11's and Qt's 32-bit layout on a
  // little-endian machine). Throws PictureError outside `limits`.
  static Picture FromBgrx(const unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                          std::size_t stride, const PictureLimits& limits = {});

  std::uint32_t width() const noexcept;
  std::uint32_t height() const noexcept;
  bool empty() const noexcept { return pix_ == nullptr; }

  // The picture as Leptonica holds it (owned by this object).
  Pix* pix() const noexcept { return pix_; }

 private:
  explicit Picture(Pix* pix) noexcept : pix_(pix) {}
  Pix* pix_ = nullptr;
};

}  // namespace quillmere::ocr
