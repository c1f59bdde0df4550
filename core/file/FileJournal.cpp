#include "core/file/FileJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Memory.h"
#include "core/file/Checksum.h"
#include "core/file/FileBasics.h"
#include "core/file/FileError.h"
#include "core/file/FileRead.h"

namespace quillmere::file {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'R', 'E', 'W', 'R', 'T', '1'};
constexpr char kEnd[8] = {'\0', 'Q', 'M', 'E', 'N', 'D', '1', '\0'};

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

// Whether [from, to) holds only zero bytes: the hole after the text.
bool OnlyZeros(int fd, std::uint64_t from, std::uint64_t to) {
  constexpr std::size_t kBlock = 1 << 16;
  char block[kBlock];
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kBlock));
    if (ReadAt(fd, block, want, from) != static_cast<std::ptrdiff_t>(want)) return false;
    for (std::size_t i = 0; i < want; ++i)
      if (block[i] != 0) return false;
    from += want;
  }
  return true;
}

// The record that ends `end` bytes into the region at `base`, when it decodes
// and its fields fit where it stands.
std::optional<Record> RecordEndingAt(int fd, std::uint64_t base, std::uint64_t end) {
  if (end < kRecordSize) return std::nullopt;
  char raw[kRecordSize];
  if (ReadAt(fd, raw, kRecordSize, base + end - kRecordSize) != static_cast<std::ptrdiff_t>(kRecordSize))
    return std::nullopt;
  const std::optional<Record> r = Decode(raw);
  if (!r || r->copyAt < r->oldSize || r->copyAt < r->newSize || r->copyAt + r->oldSize != end - kRecordSize)
    return std::nullopt;
  return r;
}

std::optional<JournalView> FindIn(int fd, std::uint64_t base, std::uint64_t size, int depth);

// What the record `r`, in the region at `base`, stands for.
std::optional<JournalView> Resolve(int fd, std::uint64_t base, const Record& r, int depth) {
  std::uint64_t old;
  if (Matches(fd, base + r.copyAt, r.oldSize, r.oldSum)) {
    if (Matches(fd, base, r.newSize, r.newSum)) return JournalView{{{base, r.newSize}}, true};
    old = base + r.copyAt;
  } else if (Matches(fd, base, r.oldSize, r.oldSum)) {
    old = base;  // the copy is incomplete, so the rewrite had not begun
  } else {
    return std::nullopt;
  }
  // The old content may stand for a rewrite of its own, which the repair of
  // one that had text written after it was making.
  if (depth == 0)
    if (std::optional<JournalView> inner = FindIn(fd, old, r.oldSize, 1)) return inner;
  return JournalView{{{old, r.oldSize}}, false};
}

std::optional<JournalView> FindIn(int fd, std::uint64_t base, std::uint64_t size, int depth) {
  std::uint64_t end = size;
  std::optional<Record> r = RecordEndingAt(fd, base, end);
  if (!r) {
    // Text written after the record: look for the record's end in the tail.
    const std::uint64_t from = size > kTailLimit + kRecordSize ? size - kTailLimit - kRecordSize : 0;
    const std::optional<Buffer> tail = ReadRange(fd, base + from, static_cast<std::size_t>(size - from));
    if (!tail || !std::memchr(tail->first.get(), '\0', tail->second)) return std::nullopt;
    const std::string_view bytes(tail->first.get(), tail->second);
    const std::string_view mark(kEnd, sizeof kEnd);
    for (std::size_t at = bytes.rfind(mark); !r && at != std::string_view::npos && at > 0;
         at = bytes.rfind(mark, at - 1)) {
      end = from + at + sizeof kEnd;
      r = RecordEndingAt(fd, base, end);
    }
    if (!r) return std::nullopt;
  }
  std::optional<JournalView> view = Resolve(fd, base, *r, depth);
  if (view && end < size) view->parts.push_back({base + end, size - end});
  return view;
}

}  // namespace

std::uint64_t JournalView::length() const noexcept {
  std::uint64_t n = 0;
  for (const Range& p : parts) n += p.length;
  return n;
}

std::optional<JournalView> FindJournal(int fd, std::uint64_t size) { return FindIn(fd, 0, size, 0); }

std::optional<Buffer> ReadView(int fd, const JournalView& view, PreadFunction read) {
  const std::uint64_t length = view.length();
  if (view.parts.size() == 1) {
    std::optional<Buffer> bytes = ReadRange(fd, view.parts[0].offset, static_cast<std::size_t>(length), read);
    if (!bytes || bytes->second != length) return std::nullopt;
    return bytes;
  }
  Buffer out{AllocateBytes(static_cast<std::size_t>(std::max<std::uint64_t>(length, 1))), 0};
  for (const Range& p : view.parts) {
    const auto want = static_cast<std::size_t>(p.length);
    if (ReadAt(fd, out.first.get() + out.second, want, p.offset, read) != static_cast<std::ptrdiff_t>(want))
      return std::nullopt;
    out.second += want;
  }
  return out;
}

Repair RepairJournal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {Repair::Failed, {}};
  const std::optional<JournalView> view = FindJournal(fd, static_cast<std::uint64_t>(st.st_size));
  if (!view) return {};
  const Repair failed{Repair::Failed, *view};
  const Range whole = view->parts.front();
  if (view->parts.size() > 1 || (whole.offset != 0 && whole.offset < whole.length)) {
    // Text written after the record, or an old content that overlaps where
    // it goes: a rewrite of its own, which can itself be cut short.
    const std::optional<Buffer> text = ReadView(fd, *view);
    const std::optional<Buffer> raw = ReadWhole(fd);
    try {
      if (!text || !raw ||
          !RewriteInPlace(fd, std::string_view(raw->first.get(), raw->second),
                          std::string_view(text->first.get(), text->second)))
        return failed;
    } catch (const FileError&) {
      return failed;
    }
    return {Repair::Repaired, *view};
  }
  if (whole.offset != 0) {
    auto old = ReadRange(fd, whole.offset, static_cast<std::size_t>(whole.length));
    if (!old || old->second != whole.length || !WriteAllAt(fd, std::string_view(old->first.get(), old->second), 0))
      return failed;
  }
  if (!Sync(fd) || ::ftruncate(fd, static_cast<off_t>(whole.length)) != 0 || !Sync(fd)) return failed;
  return {Repair::Repaired, *view};
}

bool RewriteInPlace(int fd, std::string_view oldText, std::string_view newText) {
  // Room after both texts: a program that writes the file meanwhile without
  // a lock (an editor's save, a little longer) is not overwritten by the copy.
  // The gap is a hole, which takes no space.
  const std::uint64_t larger = std::max(oldText.size(), newText.size());
  const Record r{larger + std::max<std::uint64_t>(64 << 10, larger / 8), oldText.size(), ChecksumOf(oldText),
                 newText.size(), ChecksumOf(newText)};
  char record[kRecordSize];
  Encode(r, record);
  const auto oldSize = static_cast<off_t>(oldText.size());
  const auto at = static_cast<off_t>(r.copyAt + r.oldSize);
  // The record first: until the copy behind it is whole, it says the
  // rewrite has not begun. Then the copy; both on disk before the first byte
  // of the old content is overwritten.
  if (!WriteAllAt(fd, std::string_view(record, kRecordSize), at) || !Sync(fd) ||
      !WriteAllAt(fd, oldText, static_cast<off_t>(r.copyAt)) || !Sync(fd)) {
    if (::ftruncate(fd, oldSize) == 0) Sync(fd);
    throw FileError("Stream write error");
  }
  // A program that takes no lock wrote the file meanwhile: what it wrote is
  // left, the record taken back so that the file no longer stands for the
  // old text, and the copy cut off.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != at + static_cast<off_t>(kRecordSize) ||
      !Matches(fd, 0, r.oldSize, r.oldSum) || !OnlyZeros(fd, r.oldSize, r.copyAt)) {
    char now[kRecordSize];
    if (ReadAt(fd, now, kRecordSize, static_cast<std::uint64_t>(at)) == static_cast<std::ptrdiff_t>(kRecordSize) &&
        std::memcmp(now, record, kRecordSize) == 0) {
      const char zeros[kRecordSize] = {};
      if (WriteAllAt(fd, std::string_view(zeros, kRecordSize), at) && Sync(fd) &&
          ::ftruncate(fd, static_cast<off_t>(r.copyAt)) == 0)
        Sync(fd);
    }
    return false;
  }
  if (!WriteAllAt(fd, newText, 0) || !Sync(fd)) {
    if (WriteAllAt(fd, oldText, 0) && Sync(fd) && ::ftruncate(fd, oldSize) == 0) Sync(fd);
    throw FileError("Stream write error");
  }
  // The new content is on disk: if the cut fails, the record still says so.
  // A program that wrote the file meanwhile is not cut short: the size and
  // modification time are looked at once more, last before the cut.
  struct stat written {};
  if (::fstat(fd, &written) != 0 || written.st_size != at + static_cast<off_t>(kRecordSize) ||
      !Matches(fd, 0, r.newSize, r.newSum) || ::fstat(fd, &st) != 0 || st.st_size != written.st_size ||
      st.st_mtim.tv_sec != written.st_mtim.tv_sec || st.st_mtim.tv_nsec != written.st_mtim.tv_nsec)
    return false;
  if (::ftruncate(fd, static_cast<off_t>(newText.size())) == 0) Sync(fd);
  return true;
}

std::string JournalNote(const std::string& fileName, const JournalView& view, bool repaired) {
  std::string note = Quoted("", fileName) + " held a save that was interrupted; ";
  if (repaired) return note + (view.rewritten ? "it was finished" : "the content before it was put back");
  return note + (view.rewritten ? "read as that save left it" : "read as it was before that save") +
         ", until the next save puts the file right";
}

}  // namespace quillmere::file
