#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cli/FileInput.h"
#include "cli/FileOutput.h"
#include "cli/formats/Dictzip.h"
#include "cli/formats/StarDict.h"
#include "core/Memory.h"
#include "core/WordList.h"

namespace quillmere::cli::formats {
namespace {

char* PutBigEndian(char* out, std::uint64_t v, int bytes) noexcept {
  for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// Today as StarDict writes dates: 2024.05.31.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y.%m.%d", &local);
  return date;
}

// A value for one line of the .ifo: line breaks as <br>, as StarDict reads them.
std::string IfoValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "<br>";
    } else {
      out += text[i];
    }
  }
  return out;
}

// The entries of an export, sorted in StarDict's order; runs of one headword
// become one article.
class Articles {
 public:
  // The lines with a headword that fit StarDict, the others counted.
  Articles(const EntryList& lines, ExportCounts& counts) {
    parts_.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const EntryFields p = FieldsOf(lines[i]);
      if (p.headword.empty()) {
        ++counts.noHeadword;
      } else if (!FitsStarDict(p)) {
        ++counts.unfit;
      } else {
        parts_.push_back(p);
      }
    }
    Sort();
    Count(counts);
  }

  std::size_t size() const noexcept { return keys_.size(); }
  const EntryFields& operator[](std::size_t i) const { return parts_[keys_[i].index]; }
  // Whether entry i shares the article of the one before.
  bool SameWord(std::size_t i) const { return i > 0 && (*this)[i].headword == (*this)[i - 1].headword; }

  std::size_t articles = 0, idxTextSize = 0;
  // The fields every article has: "tm", "m", or none given.
  std::string types;

  // The size of an entry's fields in its article. Without sametypesequence:
  // its pronunciation as `t` when it has one, then always its `m`, so that
  // where one entry ends is never in doubt.
  std::uint64_t ArticleSize(const EntryFields& p) const {
    if (types == "tm") return p.pronunciation.size() + 1 + p.description.size();
    if (types == "m") return p.description.size();
    return (p.pronunciation.empty() ? 0 : p.pronunciation.size() + 2) + p.description.size() + 2;
  }

 private:
  // Sorted by the first 24 folded bytes held in the keys; the words are read
  // only on a tie.
  void Sort() {
    constexpr std::size_t kHeld = 24;
    keys_.resize(parts_.size());
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const std::string_view w = parts_[i].headword;
      Key& k = keys_[i];
      for (std::size_t c = 0; c < 3; ++c)
        k.head[c] = 8 * c < w.size() ? FoldedChunk(w.data() + 8 * c, w.size() - 8 * c) : 0;
      k.word = w.data();
      k.size = static_cast<std::uint32_t>(w.size());
      k.index = static_cast<std::uint32_t>(i);
    }
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
      for (std::size_t c = 0; c < 3; ++c)
        if (a.head[c] != b.head[c]) return a.head[c] < b.head[c];
      const std::string_view x(a.word, a.size), y(b.word, b.size);
      if (a.size > kHeld || b.size > kHeld) {
        if (const int f = FoldedCompare(x, y, kHeld)) return f < 0;
      } else if (a.size != b.size) {
        return a.size < b.size;
      }
      if (const int r = x.compare(y)) return r < 0;
      return a.index < b.index;
    });
  }

  // Counts the articles and the merged entries; the fields every article
  // has decide sametypesequence.
  void Count(ExportCounts& counts) {
    bool allAlone = true, allBoth = true, noneSpoken = true;
    for (std::size_t i = 0; i < size(); ++i) {
      const EntryFields& p = (*this)[i];
      if (SameWord(i)) {
        allAlone = false;
        ++counts.merged;
        if (!SameWord(i - 1)) {
          ++counts.merged;
          ++counts.mergedInto;
        }
      } else {
        ++articles;
        idxTextSize += p.headword.size() + 1;
      }
      allBoth = allBoth && !p.pronunciation.empty() && !p.description.empty();
      noneSpoken = noneSpoken && p.pronunciation.empty();
    }
    types = !allAlone ? "" : allBoth ? "tm" : noneSpoken ? "m" : "";
  }

  struct Key {
    std::uint64_t head[3];
    const char* word;
    std::uint32_t size, index;
  };
  LargeVector<EntryFields> parts_;
  LargeVector<Key> keys_;
};

// Writes the .dict (compressed when dictzip can hold it) and the .idx of the
// articles; gives what the .ifo says of them.
class ArticleWriter {
 public:
  ArticleWriter(const Articles& a, const std::string& base, const std::string& baseName, std::uint64_t dictSize,
                mode_t mode)
      : a_(a),
        compressed_(DictzipWriter::Fits(dictSize)),
        offsetBytes_(dictSize > UINT32_MAX ? 8 : 4),
        dict_(base + (compressed_ ? ".dict.dz" : ".dict"), mode),
        idx_(base + ".idx", mode) {
    if (compressed_) zipped_.emplace(dict_, dictSize, baseName + ".dict");
  }

  void WriteAll() {
    for (std::size_t i = 0; i < a_.size(); ++i) {
      if (i > 0 && !a_.SameWord(i)) {
        PutIdx(a_[i - 1].headword);
        offset_ += size_;
        size_ = 0;
      }
      WriteFields(a_[i]);
    }
    if (a_.size() > 0) PutIdx(a_[a_.size() - 1].headword);
    if (zipped_) zipped_->Finish();
  }

  void Commit() {
    dict_.Commit();
    idx_.Commit();
  }

  bool compressed() const noexcept { return compressed_; }

 private:
  static constexpr std::string_view kNul{"\0", 1};

  void Write(std::string_view bytes) {
    if (zipped_) {
      zipped_->Write(bytes);
    } else {
      dict_.Write(bytes);
    }
  }

  void WriteFields(const EntryFields& p) {
    if (a_.types == "tm") {
      Write(p.pronunciation);
      Write(kNul);
    } else if (a_.types.empty() && !p.pronunciation.empty()) {
      Write("t");
      Write(p.pronunciation);
      Write(kNul);
    }
    if (a_.types.empty()) Write("m");
    Write(p.description);
    if (a_.types.empty()) Write(kNul);
    size_ += a_.ArticleSize(p);
  }

  void PutIdx(std::string_view word) {
    char numbers[16];
    idx_.Write(word);
    idx_.Write(kNul);
    char* end = PutBigEndian(PutBigEndian(numbers, offset_, offsetBytes_), size_, 4);
    idx_.Write(std::string_view(numbers, static_cast<std::size_t>(end - numbers)));
  }

  const Articles& a_;
  const bool compressed_;
  const int offsetBytes_;
  FileReplacer dict_, idx_;
  std::optional<DictzipWriter> zipped_;
  std::uint64_t offset_ = 0, size_ = 0;
};

}  // namespace

ExportCounts WriteStarDict(const std::string& dir, const std::string& baseName, const StarDictInfo& info,
                           const EntryList& lines, mode_t mode) {
  ExportCounts counts;
  const Articles articles(lines, counts);
  std::uint64_t dictSize = 0, largest = 0, article = 0;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    const std::uint64_t size = articles.ArticleSize(articles[i]);
    article = articles.SameWord(i) ? article + size : size;
    largest = std::max(largest, article);
    dictSize += size;
  }
  if (largest > UINT32_MAX) throw InputError(dir + ": an article of over 4 GiB (entries of one headword)");
  const bool wide = dictSize > UINT32_MAX;
  const std::size_t idxSize = articles.idxTextSize + articles.articles * ((wide ? 8 : 4) + 4);
  const std::string base = dir + "/" + baseName;
  ArticleWriter writer(articles, base, baseName, dictSize, mode);
  writer.WriteAll();

  const std::string& types = articles.types;
  std::string ifo = std::string(kIfoMagic) + "\nversion=" + (wide ? "3.0.0" : "2.4.2") +
                    "\nbookname=" + IfoValue(info.bookName) + "\nwordcount=" + std::to_string(articles.articles) +
                    "\nidxfilesize=" + std::to_string(idxSize) + (wide ? "\nidxoffsetbits=64" : "") +
                    (types.empty() ? "" : "\nsametypesequence=" + types) + "\ndate=" + Today() +
                    (info.description.empty() ? "" : "\ndescription=" + IfoValue(info.description)) + "\n";
  writer.Commit();
  ReplaceFile(base + ".ifo", ifo, mode);
  // Files of an earlier export that readers would take instead.
  for (const char* stale : {writer.compressed() ? ".dict" : ".dict.dz", ".idx.gz", ".syn"})
    std::remove((base + stale).c_str());
  counts.written = articles.size();
  return counts;
}

}  // namespace quillmere::cli::formats
