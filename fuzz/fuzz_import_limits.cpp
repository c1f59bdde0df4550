// Reading hostile StarDict and dictd dictionaries within a small budget:
// whatever their files claim (sizes, counts, offsets, compressed data that
// inflates far), an import either fails with one InputError or makes lines
// that fit in the budget, and never takes more memory than the budget and its
// files (libFuzzer's -malloc_limit_mb, set by scripts/fuzz.sh, catches one
// large allocation).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "cli/FileInput.h"
#include "cli/Progress.h"
#include "cli/formats/Dictd.h"
#include "cli/formats/Entries.h"
#include "cli/formats/StarDict.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
namespace {

using cli::ImportBudget;
using cli::InputError;
using cli::formats::EntrySink;

// Builds a dictd or StarDict dictionary from the fuzz input, with sizes, offsets and counts that
// may be false, and imports it under a random budget. Articles gives the index entries and Blob
// the article data; BigEndian and Base64Digits write the numbers as the StarDict and dictd indexes
// hold them, and Gzip packs some of the files. CheckImport writes the files to a temporary
// directory, runs the matching reader, and accepts either an InputError with a message or lines
// whose total size is within the budget.
std::string Gzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH write everything; the string
  // is cut to total_out afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string BigEndian(std::uint64_t v, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  // Fills from the last byte back, so 258 in 4 bytes gives 00 00 01 02. Higher bits that do not
  // fit are dropped.
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

std::string Base64Digits(std::uint64_t v) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The loop runs at least once so that 0 becomes "A" and not an empty field. Digits go in at the
  // front, highest first: 8191 gives "B//".
  do {
    out.insert(out.begin(), kDigits[v % 64]);
    v /= 64;
  } while (v);
  return out;
}

// Bytes of the input, maybe followed by a long run of one byte (which
// compresses to almost nothing), maybe gzipped and maybe cut short.
std::string Blob(FuzzedDataProvider& in, bool& gzipped) {
  std::string b = in.ConsumeRandomLengthString(4096);
  // The run can reach 2 MiB, twice the largest budget, while its gzipped form stays tiny.
  if (in.ConsumeBool()) b.append(in.ConsumeIntegralInRange<std::size_t>(0, 2 << 20), in.ConsumeIntegral<char>());
  gzipped = in.ConsumeBool();
  if (gzipped) {
    b = Gzip(b);
    // Cuts 0, 4, 8 or 12 bytes. The gzip trailer is 8 bytes, so 4 leaves half of it, 8 removes it
    // and 12 reaches into what comes before.
    b.resize(b.size() - std::min<std::size_t>(b.size(), in.ConsumeIntegralInRange<std::size_t>(0, 3) * 4));
  }
  return b;
}

// Entries pointing anywhere in a .dict (or past it), some sharing one article.
struct Article {
  std::string word;
  std::uint64_t offset, size;
};
std::vector<Article> Articles(FuzzedDataProvider& in) {
  std::vector<Article> out(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  for (Article& a : out) {
    a.word = in.ConsumeRandomLengthString(16);
    // Offset 0 for about half the entries makes them overlap, so the articles together can be far
    // larger than the file they come from.
    a.offset = in.ConsumeBool() ? 0 : in.ConsumeIntegral<std::uint32_t>() % 8192;
    a.size =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20) : in.ConsumeIntegral<std::uint32_t>();
  }
  return out;
}

std::size_t LineBytes(const EntrySink& sink) {
  std::size_t n = 0;
  for (const std::string_view line : sink.lines()) n += line.size();
  return n;
}

void CheckImport(FuzzedDataProvider& in) {
  static const ProcessTempDir dir;
  // The directory outlives each run and file names depend on the input, so a leftover f.dict.dz
  // could otherwise sit beside a new f.dict.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
  ImportBudget budget(in.ConsumeIntegralInRange<std::uint64_t>(1, 1 << 20));
  EntrySink sink;
  cli::Progress progress("fuzz", false);
  const bool dictd = in.ConsumeBool();
  try {
    if (dictd) {
      std::string index;
      for (const Article& a : Articles(in))
        index += a.word + "\t" + Base64Digits(a.offset) + "\t" + Base64Digits(a.size) + "\n";
      if (in.ConsumeBool()) index += in.ConsumeRandomLengthString(256);
      bool gzipped = false;
      const std::string dict = Blob(in, gzipped);
      WriteOldFile(dir.File("f.index"), index);
      WriteOldFile(dir.File(gzipped ? "f.dict.dz" : "f.dict"), dict);
      cli::formats::ReadDictd(dir.File("f.index"), true, sink, progress, budget);
    } else {
      const bool wide = in.ConsumeBool();
      std::string idx;
      const std::vector<Article> articles = Articles(in);
      // The zero byte ends the word. The offset takes 8 bytes when `wide` is set, which the .ifo
      // text below must declare with idxoffsetbits=64; the size takes 4 either way.
      for (const Article& a : articles) idx += a.word + '\0' + BigEndian(a.offset, wide ? 8 : 4) + BigEndian(a.size, 4);
      if (in.ConsumeBool()) idx += in.ConsumeRandomLengthString(64);
      std::string syn;
      // Synonyms point at entries 0 to 70, but there are at most 64 articles, so some point past
      // the end.
      for (std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, 8); i > 0; --i)
        syn += in.ConsumeRandomLengthString(8) + '\0' + BigEndian(in.ConsumeIntegralInRange<std::uint32_t>(0, 70), 4);
      const bool idxGzipped = in.ConsumeBool();
      // Taken before the index is padded and gzipped, so even the true size leaves out the
      // padding: the file can inflate to 2 MiB more than it claims.
      const std::string idxSize = in.ConsumeBool() ? std::to_string(idx.size()) : in.ConsumeRandomLengthString(12);
      if (idxGzipped) idx = Gzip(idx + std::string(in.ConsumeIntegralInRange<std::size_t>(0, 2 << 20), 'i'));
      bool dictGzipped = false;
      const std::string dict = Blob(in, dictGzipped);
      const std::string ifo =
          std::string(cli::formats::kIfoMagic) + "\nversion=" + (wide ? "3.0.0" : "2.4.2") +
          (wide ? "\nidxoffsetbits=64" : "") +
          "\nwordcount=" + (in.ConsumeBool() ? std::to_string(articles.size()) : in.ConsumeRandomLengthString(8)) +
          "\nidxfilesize=" + idxSize + "\nsametypesequence=" + in.ConsumeRandomLengthString(4) + "\n" +
          (syn.empty() ? "" : "synwordcount=" + std::to_string(in.ConsumeIntegral<std::uint8_t>()) + "\n");
      WriteOldFile(dir.File("d.ifo"), ifo);
      WriteOldFile(dir.File(idxGzipped ? "d.idx.gz" : "d.idx"), idx);
      WriteOldFile(dir.File(dictGzipped ? "d.dict.dz" : "d.dict"), dict);
      if (!syn.empty()) WriteOldFile(dir.File("d.syn"), syn);
      cli::formats::ReadStarDict(dir.File("d.ifo"), true, sink, progress, budget);
    }
  } catch (const InputError& e) {
    // Only InputError is caught; any other exception leaves the target and stops the fuzzer. Lines
    // already in the sink are not checked after a failure.
    FUZZ_CHECK(e.what()[0] != '\0');
    return;
  }
  FUZZ_CHECK(LineBytes(sink) <= budget.Limit());
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckImport(in);
  return 0;
}
