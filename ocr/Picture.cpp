/*
 * Makes one grey picture, 8 bits a pixel, from a file's bytes or from screen pixels. Decode first
 * runs CheckPicture, whose small parsers read just the header, so that an oversized picture is
 * refused before Leptonica allocates for it; it then decodes, converts to grey and checks the size
 * again. FromBgrx checks the size it is given and weighs the colours itself. Each Picture owns its
 * Pix alone, and a move leaves the source empty.
 */
#include "ocr/Picture.h"

#include <leptonica/allheaders.h>
#include <mutex>
#include <utility>

namespace quillmere::ocr {
namespace {

// Reads `n` bytes, at most 4, highest first: 01 2C gives 300. Bounds are not checked, so callers
// compare with the size beforehand.
std::uint32_t Big(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint32_t Little(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

[[noreturn]] void Malformed(const char* format) {
  throw PictureError(std::string("the ") + format + " header is damaged or cut short");
}

// The 24 bytes are 8 of signature and 4 each for length, type, width and height. The size is
// tested first, so the reads after it stay in bounds.
PictureHeader Png(std::string_view b) {
  // The signature, then the IHDR chunk: length 13, type, width, height.
  if (b.size() < 24 || Big(b, 8, 4) != 13 || b.substr(12, 4) != "IHDR") Malformed("PNG");
  return {PictureFormat::Png, Big(b, 16, 4), Big(b, 20, 4)};
}

// Steps from segment to segment, starting after the two-byte start marker, until a frame header
// gives the size.
PictureHeader Jpeg(std::string_view b) {
  std::size_t at = 2;
  for (;;) {
    // A marker: one or more 0xFF, then its code.
    if (at >= b.size() || static_cast<unsigned char>(b[at]) != 0xFF) Malformed("JPEG");
    while (at < b.size() && static_cast<unsigned char>(b[at]) == 0xFF) ++at;
    if (at >= b.size()) Malformed("JPEG");
    const unsigned code = static_cast<unsigned char>(b[at++]);
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;                         // no length
    if (code == 0xD8 || code == 0xD9 || code == 0xDA || code == 0x00) Malformed("JPEG");  // no frame header first
    if (at + 2 > b.size()) Malformed("JPEG");
    // The length counts its own two bytes, so less than 2 is impossible, and 0 would never move
    // on.
    const std::uint32_t length = Big(b, at, 2);
    if (length < 2) Malformed("JPEG");
    // C4, C8 and CC lie in the range of frame codes but don't start a frame: they are Huffman
    // tables, a reserved code and arithmetic coding settings.
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) {
      // Up to the width there are 7 bytes: length 2, precision 1, height 2, width 2.
      if (length < 8 || at + 7 > b.size()) Malformed("JPEG");
      const std::uint32_t height = Big(b, at + 3, 2), width = Big(b, at + 5, 2);
      if (height == 0 || width == 0) Malformed("JPEG");
      return {PictureFormat::Jpeg, width, height};
    }
    // `at` still points to the length, so this lands on the next marker. A jump past the end is
    // caught at the top of the loop.
    at += length;
  }
}

PictureHeader Tiff(std::string_view b) {
  const bool little = b[0] == 'I';
  const auto get = [&](std::size_t at, int n) { return little ? Little(b, at, n) : Big(b, at, n); };
  if (b.size() < 8 || get(2, 2) != 42) Malformed("TIFF");
  // Held in 64 bits so that the sums below cannot wrap, even for an offset near 4 GiB.
  const std::uint64_t ifd = get(4, 4);
  if (ifd < 8 || ifd + 2 > b.size()) Malformed("TIFF");
  const std::uint32_t entries = get(static_cast<std::size_t>(ifd), 2);
  // Checks the whole table once, so the loop needs no bounds checks: at offset 8, 10 entries need
  // 8 + 2 + 120 = 130 bytes.
  if (ifd + 2 + std::uint64_t{12} * entries > b.size()) Malformed("TIFF");
  PictureHeader header{PictureFormat::Tiff, 0, 0};
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = static_cast<std::size_t>(ifd) + 2 + 12 * i;
    const std::uint32_t tag = get(at, 2), type = get(at + 2, 2), count = get(at + 4, 4);
    // Tags 256 and 257 are width and height. One skipped for its count leaves its side at 0, which
    // is refused after the loop.
    if ((tag != 256 && tag != 257) || count != 1) continue;
    // SHORT or LONG, held in the entry itself.
    if (type != 3 && type != 4) Malformed("TIFF");
    // A SHORT fills the first two bytes of the field. Read as four in a big-endian file, 00 64 00
    // 00 would give 6,553,600 in place of 100.
    const std::uint32_t value = type == 3 ? get(at + 8, 2) : get(at + 8, 4);
    (tag == 256 ? header.width : header.height) = value;
  }
  if (header.width == 0 || header.height == 0) Malformed("TIFF");
  return header;
}

PictureHeader Pnm(std::string_view b) {
  // "P1" to "P6", then width and height in decimal, between white space and
  // comments.
  std::size_t at = 2;
  std::uint32_t size[2] = {0, 0};
  for (std::uint32_t& value : size) {
    for (;;) {
      if (at >= b.size()) Malformed("PNM");
      const char c = b[at];
      if (c == '#') {
        while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++at;
      } else {
        break;
      }
    }
    std::size_t digits = 0;
    for (; at < b.size() && b[at] >= '0' && b[at] <= '9'; ++at, ++digits) {
      // A tenth digit is refused, leading zeros included, so the value stays within 999,999,999
      // and fits 32 bits.
      if (digits == 9) Malformed("PNM");
      value = value * 10 + static_cast<std::uint32_t>(b[at] - '0');
    }
    if (digits == 0 || value == 0) Malformed("PNM");
  }
  return {PictureFormat::Pnm, size[0], size[1]};
}

void CheckSize(std::uint64_t width, std::uint64_t height, const PictureLimits& limits) {
  // Both limits must hold: 4000 x 4000 is just within the default 16,000,000 pixels, while 5000 x
  // 4000 is over though each side is allowed.
  if (width <= limits.maxSide && height <= limits.maxSide && width * height <= limits.maxPixels) return;
  throw PictureError("the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
                     std::to_string(limits.maxSide) + " on a side and " + std::to_string(limits.maxPixels) +
                     " in all are read");
}

// Leptonica reports failures on standard error; they are ours to report.
void QuietLeptonica() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

}  // namespace

PictureHeader ReadPictureHeader(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return Png(b);
  if (b.starts_with("\xFF\xD8\xFF")) return Jpeg(b);
  // The lengths are given because these signatures contain a zero byte, at which a plain literal
  // would end.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4))) return Tiff(b);
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return Pnm(b);
  throw PictureError("not a picture in a format read (PNG, JPEG, TIFF, PBM, PGM or PPM)");
}

Picture::~Picture() {
  if (pix_) pixDestroy(&pix_);
}

Picture::Picture(Picture&& other) noexcept : pix_(std::exchange(other.pix_, nullptr)) {}

Picture& Picture::operator=(Picture&& other) noexcept {
  // Without this test, a move to itself would destroy the picture it should keep.
  if (this != &other) {
    if (pix_) pixDestroy(&pix_);
    pix_ = std::exchange(other.pix_, nullptr);
  }
  return *this;
}

PictureHeader CheckPicture(std::string_view bytes, const PictureLimits& limits) {
  if (bytes.size() > limits.maxFileBytes)
    throw PictureError("the file is larger than " + std::to_string(limits.maxFileBytes >> 20) + " MiB");
  const PictureHeader header = ReadPictureHeader(bytes);
  CheckSize(header.width, header.height, limits);
  return header;
}

Picture Picture::Decode(std::string_view bytes, const PictureLimits& limits) {
  CheckPicture(bytes, limits);
  QuietLeptonica();
  Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size());
  if (!pix) throw PictureError("the picture's data is damaged or in a variant not read");
  // Grey is what the reader looks at: a colour picture would take four
  // times the memory.
  if (pixGetDepth(pix) != 8 || pixGetColormap(pix)) {
    // Also done for 8-bit pictures with a colormap, whose bytes are indexes into it and not
    // shades.
    Pix* grey = pixConvertTo8(pix, 0);
    // Released before the result is tested, so a failed conversion does not leak it.
    pixDestroy(&pix);
    if (!grey) throw PictureError("not enough memory for the picture");
    pix = grey;
  }
  // Owned from here on, so the picture is freed if the check below throws.
  Picture picture(pix);
  // A decoder may find another size than the header said (a JPEG's later
  // frame header); what was made is held to the same limits.
  CheckSize(picture.width(), picture.height(), limits);
  return picture;
}

Picture Picture::FromBgrx(const unsigned char* pixels, std::uint32_t width, std::uint32_t height, std::size_t stride,
                          const PictureLimits& limits) {
  if (width == 0 || height == 0) throw PictureError("the picture is empty");
  CheckSize(width, height, limits);
  // Grey is what the reader looks at: one byte a pixel.
  Pix* pix = pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 8);
  if (!pix) throw PictureError("not enough memory for the picture");
  l_uint32* data = pixGetData(pix);
  // Leptonica pads lines to whole 32-bit words: a width of 5 takes 2 words, so lines are stepped
  // by this and not by the width.
  const l_int32 wpl = pixGetWpl(pix);
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* row = pixels + y * stride;
    l_uint32* line = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(wpl);
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + 4 * x;
      // The weights add up to 256, so the shift keeps the range: white stays 255 and pure red
      // gives 255 * 77 >> 8 = 76.
      const unsigned grey = (p[0] * 29u + p[1] * 150u + p[2] * 77u) >> 8;
      // The macro puts the byte where Leptonica expects it within its 32-bit word, which on a
      // little-endian machine is not plain address order.
      SET_DATA_BYTE(line, static_cast<l_int32>(x), grey);
    }
  }
  return Picture(pix);
}

std::uint32_t Picture::width() const noexcept { return pix_ ? static_cast<std::uint32_t>(pixGetWidth(pix_)) : 0; }
std::uint32_t Picture::height() const noexcept { return pix_ ? static_cast<std::uint32_t>(pixGetHeight(pix_)) : 0; }

}  // namespace quillmere::ocr
