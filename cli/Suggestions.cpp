#include "Suggestions.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "DataFile.h"
#include "FileBasics.h"
#include "FileJournal.h"
#include "FileLeftovers.h"
#include "FileLocks.h"
#include "PrivateCopy.h"
#include "StoredIndex.h"

namespace quillmere::cli {

namespace {

// Where each line of `text` starts, as EntryList splits lines: CR LF, a lone
// CR and LF end a line; text after the last break is one more line.
std::vector<std::uint64_t> LineStarts(std::string_view text) {
  std::vector<std::uint64_t> starts{0};
  starts.reserve(text.size() / 64 + 2);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
    if (cr) stop = static_cast<const char*>(cr);
    if (stop == end) {
      starts.push_back(text.size());
      break;
    }
    p = stop + 1;
    if (*stop == '\r' && p < end && *p == '\n') ++p;
    starts.push_back(static_cast<std::uint64_t>(p - text.data()));
  }
  return starts;
}

// Attempts at copying a file that a program without a lock keeps changing.
constexpr int kCopyAttempts = 5;

}  // namespace

struct DictionarySuggestions::Held {
  std::shared_ptr<const file::PrivateCopy> file;
  std::optional<find::StoredIndex> stored;
  std::vector<std::uint64_t> starts;  // when built here; else stored's
  find::LineSource source;
};

DictionarySuggestions::~DictionarySuggestions() = default;
DictionarySuggestions::DictionarySuggestions(DictionarySuggestions&&) noexcept = default;

DictionarySuggestions DictionarySuggestions::Open(const std::string& fileName) {
  const std::string cannotOpen = file::Quoted("Unable to open file ", fileName);
  auto held = std::make_shared<Held>();
  struct stat st {};
  std::optional<file::JournalView> journal;
  {
    const file::Fd fd = file::OpenForReading(fileName, file::Clock::now() + kLoadLockWait);
    if (!fd) throw Missing{};
    // The copy goes beside the file, where the kernel copies it fastest.
    const std::optional<std::filesystem::path> resolved = file::ResolveLinks(fileName);
    const std::string folder = file::FolderOf(resolved ? *resolved : std::filesystem::path(fileName)).string();
    for (int attempt = 0;; ++attempt) {
      struct stat after {};
      if (::fstat(fd.get(), &st) != 0) throw FileError(cannotOpen);
      held->file = file::PrivateCopy::Make(fd.get(), 0, static_cast<std::size_t>(st.st_size), folder);
      if (!held->file || ::fstat(fd.get(), &after) != 0) throw FileError(cannotOpen);
      if (find::FileState::Of(after) == find::FileState::Of(st)) break;
      if (attempt + 1 == kCopyAttempts) throw FileError(cannotOpen + ": another program kept changing it");
    }
    journal = file::FindJournal(fd.get(), static_cast<std::uint64_t>(st.st_size));
  }  // the lock goes with the descriptor: what follows reads the copy
  std::string_view text = held->file->bytes();
  std::string path = find::StoredIndex::PathFor(fileName);
  // A rewrite cut short: the lines it stands for, and no stored index of them.
  if (journal) {
    text = text.substr(journal->offset, journal->length);
    path.clear();
  }
  if (!path.empty()) file::RemoveStaleTemporaries(path);
  const find::FileState state = find::FileState::Of(st);

  DictionarySuggestions out;
  if (!path.empty()) {
    held->stored = find::StoredIndex::Read(path, state, true);
    if (held->stored) {
      held->source = {text, held->stored->starts(), held->stored->lines()};
      if (auto index = held->stored->Index(held->source, nullptr)) {
        out.index_ = std::move(*index);
        out.held_ = std::move(held);
        out.cached_ = true;
        return out;
      }
      held->stored.reset();
    }
  }
  held->starts = LineStarts(text);
  held->file->Release();
  held->source = {text, held->starts.data(), held->starts.size() - 1};
  // The pages the build read are given back as it goes: a query reads few.
  const std::uint64_t base = static_cast<std::uint64_t>(text.data() - held->file->bytes().data());
  out.index_ = find::SuggestionIndex::Build(held->source, nullptr, {}, [&](std::uint64_t offset) {
    held->file->Release(0, static_cast<std::size_t>(base + offset));
  });
  if (!path.empty()) find::StoredIndex::Store(fileName, path, state, held->starts, out.index_.Tables());
  out.held_ = std::move(held);
  return out;
}

std::vector<find::Suggestion> DictionarySuggestions::Suggest(std::string_view query, std::size_t max) const {
  return index_.Suggest(query, max);
}

std::string_view DictionarySuggestions::Line(std::size_t i) const { return held_->source.Line(i); }

}  // namespace quillmere::cli
