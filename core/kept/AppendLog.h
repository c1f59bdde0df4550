// A private file of lines that grows by appending, as the history and the
// favourites kept beside the dictionary are: one write of a whole line per
// record, so that a crash cuts at most the line being written, and a rewrite
// (compaction) through the data file's safe replace.
//
// The file must be a regular file of this user at its name, not a link: in a
// folder others may write, a file or link planted at the name is never read,
// written or followed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/file/FileRead.h"

namespace quillmere::kept {

// How long appends and rewrites wait for another program's lock on the log.
inline constexpr std::chrono::milliseconds kLogLockWait{1000};

// Whether a last line that has no line break after it is a whole record, a
// hand edit to keep, rather than what a killed writer left of one.
using WholeRecord = bool (*)(std::string_view line);

// The whole lines of a log, as read.
struct LogLines {
  file::Buffer bytes;
  std::vector<std::string_view> lines;  // into `bytes`, without their line break
  bool cut = false;                     // the bytes end inside a line, which is left out
};

// Appends `line` and a line break to the log at `path`, creating it readable
// and writable by this user only, and gives the log's size after it.
//
// The record is one write(2) to the file opened with O_APPEND, under an
// exclusive flock and fcntl lock (waiting up to `lockWait`), after checking
// that the name still denotes the locked file (a rewrite may have replaced
// it). A line that a killed writer left unfinished at the end is cut off
// first, and so is a write that falls short; with `whole`, a last line it
// takes for a whole record is ended with a line break instead.
// With `sync` the record is on disk before this returns. `line` must hold no
// line break. Throws FileError `Unable to open file "<path>": ...` when the
// name is a link, not a regular file, or another user's file, `Unable to
// create file "<path>"` when it cannot be opened or locked in time, and
// `Stream write error` when the record could not be written whole.
std::uint64_t AppendLogLine(const std::filesystem::path& path, std::string_view line, bool sync = true,
                            std::chrono::milliseconds lockWait = kLogLockWait, WholeRecord whole = nullptr);

// Reads the whole lines of the log at `path` (CR LF or LF), without a lock:
// a line being written is seen as cut and left out, unless `whole` takes it
// for a whole record. A log holding an
// interrupted in-place rewrite is read as the content it stands for. A
// missing log has no lines. Throws FileError `Unable to open file "<path>"`
// when it cannot be read, with the reason when the name is a link, not a
// regular file, or another user's file.
LogLines ReadLog(const std::filesystem::path& path, WholeRecord whole = nullptr);

// Gives the text that replaces the log's whole lines (a cut last line is
// dropped, unless the rewrite's `whole` takes it for a record): lines each
// followed by '\n'.
using LogEdit = std::function<std::string(std::span<const std::string_view> lines)>;

// Replaces the content of the log at `path` with what `edit` makes of its
// lines, under an exclusive lock, read at rest and written through the data
// file's safe replace (FileSave's Replace): a crash or a full disk leaves the
// old content whole. A missing log is created first. Lines that a program
// without a lock appended to the old file just as it was replaced are
// appended to the new one. Throws FileError as AppendLogLine, `Stream write
// error` when the new content could not be written.
void RewriteLog(const std::filesystem::path& path, const LogEdit& edit,
                std::chrono::milliseconds lockWait = kLogLockWait, WholeRecord whole = nullptr);

}  // namespace quillmere::kept
