#include "Commit.h"

#include "DataFile.h"
#include "NewWordBatch.h"

namespace quillmere {

CommitResult CommitToDataFile(const std::string& fileName, const EntryList& known,
                              std::span<const std::string> added, const CommitOptions& options) {
  // Provisional: no lock, no duplicate handling yet.
  EntryList current;
  const bool exists = LoadDataFile(fileName, current) != LoadOutcome::Missing;
  CommitResult result;
  result.fileChanged = exists && !(current == known);
  result.written = SortEntries(exists ? current : known, added);
  result.added = added.size();
  if (!options.dryRun) SaveDataFile(fileName, result.written);
  return result;
}

}  // namespace quillmere
