#include "DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileLeftovers.h"
#include "FileRead.h"
#include "FileSave.h"

namespace quillmere {
namespace {

using file::Clock;

// Undoes an in-place rewrite a crash interrupted, under the exclusive lock.
void RecoverForLoad(const std::string& fileName, Clock::time_point deadline) {
  try {
    const file::Target target = file::LockTarget(fileName, deadline);
    if (target.exists && file::RecoverInterruptedRewrite(target)) return;
  } catch (const FileError&) {
  }
  throw FileError(file::Quoted("Unable to open file ", fileName));
}

}  // namespace

namespace file {

Fd OpenForReading(const std::string& fileName, Clock::time_point deadline) {
  const std::string cannotOpen = Quoted("Unable to open file ", fileName);
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Fd();
  } else if (S_ISDIR(st.st_mode)) {
    return Fd();
  }
  const std::optional<std::filesystem::path> path = ResolveLinks(fileName);
  if (path) RemoveStaleTemporaries(*path);

  for (int attempt = 0; attempt < 100; ++attempt) {
    if (path && HasInterruptedRewrite(*path)) RecoverForLoad(fileName, deadline);
    // O_NONBLOCK keeps a FIFO of that name from hanging the open.
    Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Lock(fd.get(), LockKind::Shared, deadline))
      throw FileError(cannotOpen);
    struct stat byName {};
    if (::stat(fileName.c_str(), &byName) != 0 || byName.st_dev != st.st_dev || byName.st_ino != st.st_ino)
      continue;  // replaced while we waited for the lock
    if (path && HasInterruptedRewrite(*path)) continue;
    return fd;
  }
  throw FileError(cannotOpen);
}

}  // namespace file

LoadOutcome LoadDataFile(const std::string& fileName, EntryList& dataList, std::chrono::milliseconds lockWait) {
  file::Fd fd = file::OpenForReading(fileName, Clock::now() + lockWait);
  if (!fd) return LoadOutcome::Missing;
  auto text = file::ReadWhole(fd.get());
  if (!text) throw FileError(file::Quoted("Unable to open file ", fileName));
  fd.Close();
  dataList = EntryList::FromBuffer(std::move(text->first), text->second);
  return dataList.empty() ? LoadOutcome::Empty : LoadOutcome::Loaded;
}

void SaveDataFile(const std::string& fileName, const EntryList& lines, std::chrono::milliseconds lockWait) {
  const auto deadline = Clock::now() + lockWait;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const file::Target target = file::LockTarget(fileName, deadline);
    if (target.exists && !file::RecoverInterruptedRewrite(target))
      throw FileError(file::Quoted("Unable to create file ", fileName));
    if (file::Replace(target, lines.text(), fileName) == file::ReplaceOutcome::Done) return;
  }
  throw FileError(file::Quoted("Unable to create file ", fileName));
}

}  // namespace quillmere
