// The .dict.dz files StarDict reads: dictzip's gzip members of chunks that
// inflate alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

#include "cli/FileOutput.h"

namespace quillmere::cli::formats {

// Writes a .dict.dz as dictzip does: a gzip member whose header's extra field
// (subfield "RA") gives the compressed size of every chunk of kChunk bytes,
// each compressed on its own (a full flush after each) so that a reader
// inflates only the chunks an article lies in; the stream's end block comes
// after the last chunk (sdcv reads a last chunk holding it wrongly). The number of chunks follows
// from the size, known in advance; their sizes are written at the end.
class DictzipWriter {
 public:
  static constexpr std::size_t kChunk = 58315;  // dictzip's own
  static constexpr std::size_t kMaxChunks = (65535 - 10) / 2;

  static bool Fits(std::uint64_t size) noexcept { return (size + kChunk - 1) / kChunk <= kMaxChunks; }

  // Writes into `out` the compressed form of `size` bytes to come. `name`:
  // the uncompressed file's, which the header holds as dictzip's does.
  DictzipWriter(FileReplacer& out, std::uint64_t size, std::string name);
  ~DictzipWriter();
  DictzipWriter(const DictzipWriter&) = delete;
  DictzipWriter& operator=(const DictzipWriter&) = delete;

  void Write(std::string_view bytes);

  // Writes the last chunk, the trailer and the table of chunk sizes.
  void Finish();

 private:
  std::string Header() const;
  // Compresses the chunk held (each chunk ends with a full flush, so that
  // it inflates alone), or with `last` the end of the stream, which follows
  // the last chunk outside the table, as dictzip writes it.
  void Pack(bool last);

  FileReplacer& out_;
  std::vector<std::uint16_t> sizes_;
  std::size_t next_ = 0;
  std::string name_;
  z_stream stream_{};
  std::string chunk_, packed_;
  uLong crc_ = crc32(0, Z_NULL, 0);
  std::uint64_t total_ = 0;
};

}  // namespace quillmere::cli::formats
