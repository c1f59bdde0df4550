#include "cli/commands/Suggestions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/DataFile.h"
#include "core/WordList.h"
#include "core/file/FileBasics.h"
#include "core/file/FileJournal.h"
#include "core/file/FileLeftovers.h"
#include "core/file/FileLocks.h"
#include "core/file/FileRead.h"
#include "core/file/PrivateCopy.h"
#include "find/StoredIndex.h"

namespace quillmere::cli::commands {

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

// The file, read through its descriptor (and its lock) until it is copied
// whole.
struct DictionarySuggestions::Held : find::LineReader {
  std::string fileName, folder;
  file::Fd fd;
  struct stat st {};
  mutable std::once_flag copied;
  mutable std::shared_ptr<const file::PrivateCopy> file;
  std::optional<find::StoredIndex> stored;
  std::vector<std::uint64_t> starts;  // when built here; else stored's
  std::string joined;                 // the lines of an interrupted rewrite
  find::LineSource source;

  std::string_view Read(std::uint64_t begin, std::uint64_t end, std::string& scratch) const noexcept override {
    if (file) return file->bytes().substr(begin, end - begin);
    scratch.resize(end - begin);
    const std::ptrdiff_t got = fd ? file::ReadAt(fd.get(), scratch.data(), scratch.size(), begin) : 0;
    return std::string_view(scratch).substr(0, static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
  }

  std::string_view Whole() const override {
    std::call_once(copied, [this] {
      for (int attempt = 0;; ++attempt) {
        struct stat now {};
        auto copy = fd ? file::PrivateCopy::Make(fd.get(), 0, static_cast<std::size_t>(st.st_size), folder) : nullptr;
        if (!copy || ::fstat(fd.get(), &now) != 0) throw FileError(file::Quoted("Unable to open file ", fileName));
        if (find::FileState::Of(now) == find::FileState::Of(st)) {
          file = std::move(copy);
          return;
        }
        if (attempt + 1 == kCopyAttempts)
          throw FileError(file::Quoted("Unable to open file ", fileName) + ": another program kept changing it");
      }
    });
    return file->bytes();
  }
};

DictionarySuggestions::~DictionarySuggestions() = default;
DictionarySuggestions::DictionarySuggestions(DictionarySuggestions&&) noexcept = default;

DictionarySuggestions DictionarySuggestions::Open(const std::string& fileName, bool whole) {
  auto held = std::make_shared<Held>();
  held->fileName = fileName;
  held->fd = file::OpenForReading(fileName, file::Clock::now() + kLoadLockWait);
  if (!held->fd) throw Missing{};
  if (::fstat(held->fd.get(), &held->st) != 0) throw FileError(file::Quoted("Unable to open file ", fileName));
  // A copy goes beside the file, where the kernel copies it fastest.
  const std::optional<std::filesystem::path> resolved = file::ResolveLinks(fileName);
  held->folder = file::FolderOf(resolved ? *resolved : std::filesystem::path(fileName)).string();
  const std::optional<file::JournalView> journal =
      file::FindJournal(held->fd.get(), static_cast<std::uint64_t>(held->st.st_size));
  std::string path = find::StoredIndex::PathFor(fileName);
  std::string_view text;
  // A rewrite cut short: the lines it stands for, and no stored index of them.
  if (journal) {
    // The content and what was written after the rewrite's record.
    for (const file::Range& part : journal->parts) held->joined.append(held->Whole().substr(part.offset, part.length));
    text = held->joined;
    path.clear();
  } else if (whole) {
    text = held->Whole();
  }
  if (whole || journal) held->fd.Close();  // the lock goes with the descriptor: what follows reads the copy
  if (!path.empty()) file::RemoveStaleTemporaries(path);
  const find::FileState state = find::FileState::Of(held->st);

  DictionarySuggestions out;
  if (!path.empty()) {
    held->stored = find::StoredIndex::Read(path, state, true);
    if (held->stored) {
      held->source = {text, held->stored->starts(), held->stored->lines(), held.get()};
      if (auto index = held->stored->Index(held->source, nullptr)) {
        out.index_ = std::move(*index);
        out.held_ = std::move(held);
        out.cached_ = true;
        return out;
      }
      held->stored.reset();
    }
  }
  if (text.empty()) text = held->Whole();
  held->starts = LineStarts(text);
  // Read now, while the lines' pages are at hand.
  const auto keys = path.empty() ? std::nullopt : WordList::KeysOf(text, held->starts.data(), held->starts.size() - 1);
  held->source = {text, held->starts.data(), held->starts.size() - 1, held.get()};
  // The pages the build read are given back as it goes: a query reads few.
  held->file->Release();
  const std::uint64_t base = static_cast<std::uint64_t>(text.data() - held->file->bytes().data());
  out.index_ = find::SuggestionIndex::Build(held->source, nullptr, {}, [&](std::uint64_t begin, std::uint64_t end) {
    held->file->Release(static_cast<std::size_t>(base + begin), static_cast<std::size_t>(base + end));
  });
  if (!path.empty())
    find::StoredIndex::Store(fileName, path, state, held->starts,
                             keys ? std::span<const WordList::Key>(*keys) : std::span<const WordList::Key>(),
                             out.index_.Tables());
  out.held_ = std::move(held);
  return out;
}

void DictionarySuggestions::Release() noexcept {
  if (held_) held_->fd.Close();
}

std::vector<find::Suggestion> DictionarySuggestions::Suggest(std::string_view query, std::size_t max) const {
  return index_.Suggest(query, max);
}

std::string_view DictionarySuggestions::Line(std::size_t i) const { return held_->source.Line(i); }

}  // namespace quillmere::cli::commands
