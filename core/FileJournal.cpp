/*
 * Rewrites a file in place with its old content kept inside it until the new content is on disk,
 * and reads or mends a file whose rewrite was cut short. RewriteInPlace puts a copy of the old
 * text and a checksummed record behind the content, overwrites the start, then cuts the tail off.
 * FindJournal works back from a record at the file's end and lets checksums decide which content
 * is whole; RepairJournal acts on that answer. The file is all they share, so the order of writes
 * and syncs keeps one version whole.
 */
#include "FileJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Checksum.h"
#include "FileBasics.h"
#include "FileError.h"
#include "FileRead.h"

namespace quillmere::file {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'R', 'E', 'W', 'R', 'T', '1'};
constexpr char kEnd[8] = {'\0', 'Q', 'M', 'E', 'N', 'D', '1', '\0'};

// With 100 old bytes and 300 new ones, copyAt is 300, the copy fills bytes 300 to 399 and the
// record starts at 400. copyAt is the larger of the two sizes, so neither text at the start can
// reach the copy.
struct Record {
  std::uint64_t copyAt, oldSize, oldSum, newSize, newSum;
};

void PutLe(char* out, std::uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
}

std::uint64_t GetLe(const char* in) noexcept {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

void Encode(const Record& r, char (&out)[kRecordSize]) noexcept {
  std::memcpy(out, kMagic, 8);
  const std::uint64_t fields[] = {r.copyAt, r.oldSize, r.oldSum, r.newSize, r.newSum};
  for (int i = 0; i < 5; ++i) PutLe(out + 8 + 8 * i, fields[i]);
  // The sum covers the magic and the five fields, 48 bytes in all, so that Decode refuses a
  // half-written record.
  PutLe(out + 48, ChecksumOf(std::string_view(out, 48)));
  std::memcpy(out + 56, kEnd, 8);
}

std::optional<Record> Decode(const char (&in)[kRecordSize]) noexcept {
  if (std::memcmp(in, kMagic, 8) != 0 || std::memcmp(in + 56, kEnd, 8) != 0 ||
      GetLe(in + 48) != ChecksumOf(std::string_view(in, 48)))
    return std::nullopt;
  return Record{GetLe(in + 8), GetLe(in + 16), GetLe(in + 24), GetLe(in + 32), GetLe(in + 40)};
}

// The checksum of [offset, offset + length), or nothing when it cannot be
// read whole.
std::optional<std::uint64_t> SumOfRange(int fd, std::uint64_t offset, std::uint64_t length) {
  constexpr std::size_t kBlock = 1 << 20;
  auto block = std::make_unique<char[]>(kBlock);
  Checksum sum;
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock));
    // A short read counts as a failure too: the range must be there in full.
    if (ReadAt(fd, block.get(), want, offset) != static_cast<std::ptrdiff_t>(want)) return std::nullopt;
    sum.Add(std::string_view(block.get(), want));
    offset += want;
    length -= want;
  }
  return sum.Value();
}

bool Matches(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t sum) {
  const auto got = SumOfRange(fd, offset, length);
  return got && *got == sum;
}

bool Sync(int fd) noexcept { return ::fsync(fd) == 0; }

}  // namespace

std::optional<JournalView> FindJournal(int fd, std::uint64_t size) {
  if (size < kRecordSize) return std::nullopt;
  char raw[kRecordSize];
  if (ReadAt(fd, raw, kRecordSize, size - kRecordSize) != static_cast<std::ptrdiff_t>(kRecordSize)) return std::nullopt;
  const std::optional<Record> r = Decode(raw);
  // copyAt is compared with size before the subtraction, which would wrap for a larger copyAt.
  if (!r || r->copyAt < r->oldSize || r->copyAt < r->newSize || r->copyAt > size ||
      size - r->copyAt != r->oldSize + kRecordSize)
    return std::nullopt;
  if (Matches(fd, r->copyAt, r->oldSize, r->oldSum)) {
    // The new text is tried first: when it is whole at the start, the save counts as finished,
    // otherwise the copy is the content.
    if (Matches(fd, 0, r->newSize, r->newSum)) return JournalView{0, r->newSize, true};
    return JournalView{r->copyAt, r->oldSize, false};
  }
  // The copy is incomplete, so the rewrite had not begun.
  if (Matches(fd, 0, r->oldSize, r->oldSum)) return JournalView{0, r->oldSize, false};
  return std::nullopt;
}

Repair RepairJournal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {Repair::Failed, {}};
  const std::optional<JournalView> view = FindJournal(fd, static_cast<std::uint64_t>(st.st_size));
  if (!view) return {};
  if (view->offset != 0) {
    auto old = ReadRange(fd, view->offset, static_cast<std::size_t>(view->length));
    if (!old || old->second != view->length || !WriteAllAt(fd, std::string_view(old->first.get(), old->second), 0))
      return {Repair::Failed, *view};
  }
  // The first sync puts the restored text on disk before the cut removes the copy and the record.
  if (!Sync(fd) || ::ftruncate(fd, static_cast<off_t>(view->length)) != 0 || !Sync(fd)) return {Repair::Failed, *view};
  return {Repair::Repaired, *view};
}

void RewriteInPlace(int fd, std::string_view oldText, std::string_view newText) {
  const Record r{std::max(oldText.size(), newText.size()), oldText.size(), ChecksumOf(oldText), newText.size(),
                 ChecksumOf(newText)};
  char record[kRecordSize];
  Encode(r, record);
  const auto oldSize = static_cast<off_t>(oldText.size());
  // The record first: until the copy behind it is whole, it says the
  // rewrite has not begun. Then the copy; both on disk before the first byte
  // of the old content is overwritten.
  if (!WriteAllAt(fd, std::string_view(record, kRecordSize), static_cast<off_t>(r.copyAt + r.oldSize)) || !Sync(fd) ||
      !WriteAllAt(fd, oldText, static_cast<off_t>(r.copyAt)) || !Sync(fd)) {
    // Both writes went to copyAt or beyond, never below oldSize, so this cut alone brings the old
    // file back.
    if (::ftruncate(fd, oldSize) == 0) Sync(fd);
    throw FileError("Stream write error");
  }
  if (!WriteAllAt(fd, newText, 0) || !Sync(fd)) {
    // The tail is cut off only once the old text is back and synced; if a step fails before that,
    // copy and record stay for RepairJournal.
    if (WriteAllAt(fd, oldText, 0) && Sync(fd) && ::ftruncate(fd, oldSize) == 0) Sync(fd);
    throw FileError("Stream write error");
  }
  // The new content is on disk: if the cut fails, the record still says so.
  if (::ftruncate(fd, static_cast<off_t>(newText.size())) == 0) Sync(fd);
}

std::string JournalNote(const std::string& fileName, const JournalView& view, bool repaired) {
  std::string note = Quoted("", fileName) + " held a save that was interrupted; ";
  if (repaired) return note + (view.rewritten ? "it was finished" : "the content before it was put back");
  return note + (view.rewritten ? "read as that save left it" : "read as it was before that save") +
         ", until the next save puts the file right";
}

}  // namespace quillmere::file
