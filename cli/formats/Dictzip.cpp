/*
 * Compresses a stream in chunks and writes the gzip framing around it by hand. The constructor
 * puts down a header with zeros for the chunk sizes, Write gathers bytes and packs each full
 * chunk, and Finish adds the trailer and overwrites the header with the real sizes. The caller
 * must announce a size that passes Fits, write exactly that many bytes and call Finish once.
 */
#include "cli/formats/Dictzip.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quillmere::cli::formats {
namespace {

// Lowest byte first: 58315, which is 0xE3CB, becomes CB E3.
void PutLittle(char* p, std::uint64_t v, int bytes) noexcept {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

DictzipWriter::DictzipWriter(FileReplacer& out, std::uint64_t size, std::string name)
    : out_(out), sizes_((size + kChunk - 1) / kChunk), name_(std::move(name)) {
  stream_.zalloc = Z_NULL;
  stream_.zfree = Z_NULL;
  stream_.opaque = Z_NULL;
  // Negative window bits ask zlib for raw deflate data, without a header or trailer of its own.
  if (deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  out_.Write(Header());
  chunk_.reserve(kChunk);
  packed_.resize(deflateBound(&stream_, kChunk) + 64);
}

DictzipWriter::~DictzipWriter() { deflateEnd(&stream_); }

void DictzipWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kChunk - chunk_.size());
    chunk_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    // Packing at once leaves less than a full chunk held between calls.
    if (chunk_.size() == kChunk) Pack(false);
  }
}

void DictzipWriter::Finish() {
  // Does nothing when the data ended on a chunk's edge.
  Pack(false);
  Pack(true);
  char trailer[8];
  PutLittle(trailer, crc_, 4);
  PutLittle(trailer + 4, total_ & 0xFFFFFFFF, 4);
  out_.Write(std::string_view(trailer, 8));
  // The header's length depends only on the chunk count and the name, so this covers the first one
  // exactly.
  out_.WriteAt(0, Header());
}

std::string DictzipWriter::Header() const {
  // Two chunks give a field of 10 bytes, with the table at 22 to 25 and the name at 26.
  const std::size_t field = 6 + 2 * sizes_.size();
  std::string h(10 + 2 + 4 + field, '\0');
  const char fixed[10] = {'\x1f', '\x8b', 8, 4 | 8 /* FEXTRA, FNAME */, 0, 0, 0, 0, 2 /* best */, 3 /* Unix */};
  std::memcpy(h.data(), fixed, 10);
  PutLittle(&h[10], 4 + field, 2);
  h[12] = 'R';
  h[13] = 'A';
  PutLittle(&h[14], field, 2);
  PutLittle(&h[16], 1, 2);  // version
  PutLittle(&h[18], kChunk, 2);
  PutLittle(&h[20], sizes_.size(), 2);
  for (std::size_t i = 0; i < sizes_.size(); ++i) PutLittle(&h[22 + 2 * i], sizes_[i], 2);
  h.append(name_).push_back('\0');
  return h;
}

void DictzipWriter::Pack(bool last) {
  if (chunk_.empty() && !last) return;
  crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(chunk_.data()), static_cast<uInt>(chunk_.size()));
  total_ += chunk_.size();
  stream_.next_in = reinterpret_cast<Bytef*>(chunk_.data());
  stream_.avail_in = static_cast<uInt>(chunk_.size());
  stream_.next_out = reinterpret_cast<Bytef*>(packed_.data());
  stream_.avail_out = static_cast<uInt>(packed_.size());
  const int result = deflate(&stream_, last ? Z_FINISH : Z_FULL_FLUSH);
  if ((last && result != Z_STREAM_END) || (!last && result != Z_OK) || stream_.avail_in != 0)
    throw std::runtime_error("compression failed");
  const std::size_t n = packed_.size() - stream_.avail_out;
  if (!last && next_ < sizes_.size()) sizes_[next_++] = static_cast<std::uint16_t>(n);
  out_.Write(std::string_view(packed_.data(), n));
  chunk_.clear();
}

}  // namespace quillmere::cli::formats
