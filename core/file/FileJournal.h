// Rewriting a file in place so that a crash at any moment can be undone, with
// nothing kept beside it: the old content and a record of the rewrite are
// appended to the file itself before its first byte is overwritten, and cut
// off when the new content is on disk. Whoever may write the file can finish
// or undo an interrupted rewrite, and nobody else can plant one.
//
// While the rewrite runs, the file holds
//   [0, newSize)                the new content, being written
//   [copyAt, copyAt + oldSize)  the old content
//   the last kRecordSize bytes  the record: where both are and their checksums
// with copyAt >= oldSize and newSize. The record ends with a NUL byte, so a
// file this program wrote completely, which ends with a line break, never
// looks like one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file/FileRead.h"

namespace quillmere::file {

inline constexpr std::size_t kRecordSize = 64;

// A range of bytes of the file.
struct Range {
  std::uint64_t offset = 0, length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The whole content an interrupted rewrite stands for: the new content when
// it was written whole, else the old one, followed by what was written after
// the record by a program that took no lock (a line added by hand). It is
// the bytes of `parts`, in order.
struct JournalView {
  std::vector<Range> parts;
  bool rewritten = false;  // the new content
  std::uint64_t length() const noexcept;
};

// The view of the file open at `fd` (of `size` bytes) when it holds the
// record of an interrupted rewrite, else nothing. The record is looked for
// at the end, and else in the last kTailLimit bytes, behind which further
// bytes were written. Reads the record and checks the parts it names against
// their checksums; a record whose copy of the old content is itself
// incomplete stands for [0, oldSize), which the rewrite had not touched yet.
// Old content that itself holds such a record (a repair cut short) is read
// as that record's view. Gives nothing for a record whose parts all fail
// their checks: the file is then read as it is.
inline constexpr std::uint64_t kTailLimit = 1 << 20;
std::optional<JournalView> FindJournal(int fd, std::uint64_t size);

// The bytes of `view`; nullopt when a read fails or falls short.
std::optional<Buffer> ReadView(int fd, const JournalView& view, PreadFunction read = &::pread);

struct Repair {
  enum { Nothing, Repaired, Failed } outcome = Nothing;
  JournalView view;  // what the file holds now, when Repaired
};

// Finishes or undoes an interrupted rewrite of the file open for writing at
// `fd`: cuts it to the new content when that was written whole, else puts
// the old content back, in both cases followed by what was written after the
// record; the file holds exactly the view's bytes then. The file must be
// locked.
Repair RepairJournal(int fd);

// Rewrites the file open for writing at `fd`, holding `oldText`, to hold
// `newText`, keeping its inode and so its owner, group, mode and attributes,
// and syncs it. Gives false when another program that takes no lock wrote
// the file meanwhile (an editor's save): when that was before the old text
// was overwritten, what it wrote is left as it is, followed by a hole at
// most; after, it is not cut short. Throws FileError `Stream write error` when a
// write fails; the old content is put back then, or left for RepairJournal
// when even that fails.
bool RewriteInPlace(int fd, std::string_view oldText, std::string_view newText);

// The note for the user that `fileName` holds an interrupted rewrite, which
// was read as `view`, or, with `repaired`, was finished or undone.
std::string JournalNote(const std::string& fileName, const JournalView& view, bool repaired);

}  // namespace quillmere::file
