/*
 * Keeps each data file's line starts, word list keys and suggestion tables in one cache file, and
 * turns them back into a working index. ForLines goes the whole way: it tries Read and then Index,
 * and when either gives nothing it builds, stores the result and reads it back. KeptLines takes
 * the other path through Read, fetching the starts and keys for a load and leaving the tables
 * alone. What Read checked is held by shared pointers, so an index can outlive the StoredIndex
 * that made it.
 */
#include "find/StoredIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/Hash.h"
#include "core/file/Cache.h"
#include "core/file/FileBasics.h"
#include "core/file/FileMapping.h"

namespace quillmere::find {

namespace {

// Read refuses a file that begins with other bytes, so a change to the layout below needs a new
// value here, or files already stored would be read by the new layout.
constexpr char kMagic[8] = {'Q', 'M', 'S', 'U', 'G', 'G', '0', '6'};

// Then the lines' starts, their word list keys (when `keys`: every line ends
// with CR LF) and the tables.
struct Header {
  // The struct is written and read back as raw bytes, so the order and width of its fields are the
  // format. Its size is a multiple of 8, which keeps the 64-bit starts behind it aligned when the
  // file is mapped.
  char magic[8];
  FileState state;
  std::uint64_t lines, tables, startsChecksum, tablesChecksum, keys, keysChecksum;
};

constexpr std::size_t kKeySize = sizeof(WordList::Key);

// The CacheHash of a private copy, whose pages are given back as they are
// read, so that checking it does not hold it all in memory at once.
std::uint64_t CacheHashOf(const file::PrivateCopy& copy) noexcept {
  // A copy of 10 MiB is summed as 4, 4 and 2 MiB, substr cutting the last piece short. The sum
  // must equal CacheHash of the whole, which is what Store writes.
  constexpr std::size_t kPiece = 4 << 20;
  const std::string_view bytes = copy.bytes();
  CacheHasher sum;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    sum.Add(bytes.substr(at, kPiece));
    copy.Release(at, at + kPiece);
  }
  return sum.Value();
}

}  // namespace

// The change time is taken as well as the modification time: a program can set the latter back
// after rewriting a file, but the system moves the former itself.
FileState FileState::Of(const struct stat& st) noexcept {
  FileState s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  s.nanoseconds = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  s.changeSeconds = static_cast<std::uint64_t>(st.st_ctim.tv_sec);
  s.changeNanoseconds = static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
  return s;
}

std::string StoredIndex::PathFor(const std::string& fileName) { return CacheFilePath(fileName, "suggestions"); }

const std::uint64_t* StoredIndex::starts() const noexcept { return startsAt_; }

std::optional<StoredIndex> StoredIndex::Read(const std::string& path, const FileState& state, bool withStarts,
                                             bool withTables) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO; the S_ISREG test then refuses
  // it.
  const file::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  Header h{};
  // The limits on lines, keys and tables come before the sum of sizes, so that the sum cannot
  // overflow. The file must have exactly that length: with 3 lines and no keys it is the header, 4
  // starts of 8 bytes and the tables, and a file cut short fails here.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) < sizeof h ||
      ::pread(fd.get(), &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
      std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || !(h.state == state) || h.lines >= (std::uint64_t{1} << 32) ||
      h.tables >= (std::uint64_t{1} << 40) || (h.keys != 0 && h.keys != h.lines) ||
      static_cast<std::uint64_t>(st.st_size) != sizeof h + (h.lines + 1) * 8 + h.keys * kKeySize + h.tables)
    return std::nullopt;
  const std::string folder = file::FolderOf(path).string();
  StoredIndex out;
  out.lines_ = static_cast<std::size_t>(h.lines);
  const std::size_t startsBytes = static_cast<std::size_t>(h.lines + 1) * 8;
  const std::size_t keysBytes = static_cast<std::size_t>(h.keys) * kKeySize;
  if (withTables) {
    out.tables_ = file::PrivateCopy::Make(fd.get(), sizeof h + startsBytes + keysBytes,
                                          static_cast<std::size_t>(h.tables), folder);
    // The sum is taken of the copy, not of the file, so the bytes checked are the bytes used
    // later.
    if (!out.tables_ || CacheHashOf(*out.tables_) != h.tablesChecksum) return std::nullopt;
  }
  if (withStarts) {
    // Mapped under a lease on the cache file where the kernel grants one
    // (nothing is copied), else copied.
    const std::uint64_t keysAt = sizeof h + startsBytes;
    std::string_view starts, keys;
    // One mapping runs from the start of the file to the end of the keys, so both parts are cut
    // out by their file offsets and the tables stay outside it.
    if (auto mapped = file::FileMapping::Map(fd.get(), static_cast<std::size_t>(keysAt + keysBytes))) {
      mapped->Populate();
      starts = mapped->bytes().substr(sizeof h, startsBytes);
      keys = mapped->bytes().substr(keysAt, keysBytes);
      out.mapped_ = std::move(mapped);
    } else {
      out.starts_ = file::PrivateCopy::Make(fd.get(), sizeof h, startsBytes, folder);
      if (h.keys != 0) out.keys_ = file::PrivateCopy::Make(fd.get(), keysAt, keysBytes, folder);
      if (!out.starts_ || (h.keys != 0 && !out.keys_)) return std::nullopt;
      starts = out.starts_->bytes();
      if (out.keys_) keys = out.keys_->bytes();
    }
    if (CacheHash(starts) != h.startsChecksum || (h.keys != 0 && CacheHash(keys) != h.keysChecksum))
      return std::nullopt;
    out.startsAt_ = reinterpret_cast<const std::uint64_t*>(starts.data());
    if (h.keys != 0) out.keysAt_ = reinterpret_cast<const WordList::Key*>(keys.data());
    const std::uint64_t* s = out.startsAt_;
    // A matching checksum shows only that the bytes are those stored. Lines are cut by these
    // offsets, so they must also rise strictly from 0 to the file's size: 0, 14, 30 passes for two
    // lines in 30 bytes, 0, 14, 14 does not.
    bool ok = s[0] == 0 && s[h.lines] == state.size;
    for (std::uint64_t i = 0; ok && i < h.lines; ++i) ok = s[i] < s[i + 1];
    if (!ok) return std::nullopt;
  }
  // Reached only when every check has passed, so a refused file is not marked as used.
  MarkCacheUsed(fd.get());
  return out;
}

// The line count serves as the length because Read accepts either no keys or exactly one a line.
std::span<const WordList::Key> StoredIndex::keys() const noexcept {
  if (!keysAt_) return {};
  return {keysAt_, lines_};
}

std::optional<SuggestionIndex> StoredIndex::Index(LineSource source, std::shared_ptr<const void> keepAlive) const {
  if (source.count != lines_ || !tables_) return std::nullopt;
  struct Held {
    std::shared_ptr<const file::PrivateCopy> tables;
    std::shared_ptr<const void> keepAlive;
  };
  // The index refers to both the tables and the caller's lines, so one owner holds the two for as
  // long as the index lives.
  auto held = std::make_shared<const Held>(Held{tables_, std::move(keepAlive)});
  const char* base = tables_->bytes().data();
  std::optional<SuggestionIndex> index =
      SuggestionIndex::FromTables(tables_->bytes(), source, held, [&](std::string_view part) {
        // Parts are views into the copy, so the distance from its first byte is the offset to
        // release.
        const auto at = static_cast<std::size_t>(part.data() - base);
        tables_->Release(at, at + part.size());
      });
  tables_->Release();
  if (starts_) starts_->Release();
  return index;
}

MapLarge StoredIndex::KeptLines(const std::string& fileName, std::shared_ptr<const StoredIndex>& stored) {
  return {[path = PathFor(fileName), &stored](const struct stat& st) {
    if (auto index = Read(path, FileState::Of(st), true, false))
      stored = std::make_shared<const StoredIndex>(std::move(*index));
    // The last of the lines() + 1 entries is the file's size. The shared pointer goes with them
    // because they lie in memory it owns.
    return stored ? KeptStarts{{stored->starts(), stored->lines() + 1}, stored} : KeptStarts{};
  }};
}

bool StoredIndex::Store(const std::string& fileName, const std::string& path, const FileState& state,
                        std::span<const std::uint64_t> starts, std::span<const WordList::Key> keys,
                        std::string_view tables) {
  // Read would refuse starts that do not end at the file's size, so they are not written.
  if (path.empty() || starts.empty() || starts.back() != state.size) return false;
  if (keys.size() != starts.size() - 1) keys = {};
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.state = state;
  h.lines = starts.size() - 1;
  h.tables = tables.size();
  const std::string_view startBytes(reinterpret_cast<const char*>(starts.data()), starts.size_bytes());
  const std::string_view keyBytes(reinterpret_cast<const char*>(keys.data()), keys.size_bytes());
  h.keys = keys.size();
  h.startsChecksum = CacheHash(startBytes);
  h.keysChecksum = CacheHash(keyBytes);
  h.tablesChecksum = CacheHash(tables);
  // The order of the parts must match the offsets Read computes: header, starts, keys, tables.
  return StoreCacheFile(fileName, path,
                        {std::string_view(reinterpret_cast<const char*>(&h), sizeof h), startBytes, keyBytes, tables});
}

SuggestionIndex StoredIndex::ForLines(const std::string& fileName, const FileState& state, const EntryList& lines,
                                      std::stop_token stop, bool* stored, const WordList* words,
                                      const std::function<void(std::uint64_t, std::uint64_t)>& readNoMore) {
  if (stored) *stored = false;
  // With no inode the path stays empty, Read gives nothing for it, and the index is built without
  // being stored.
  const bool known = state.inode != 0;
  const std::string path = known ? PathFor(fileName) : std::string();
  const LineSource source{lines.text(), lines.offsets(), lines.size()};
  if (const std::optional<StoredIndex> read = Read(path, state, false)) {
    if (std::optional<SuggestionIndex> index = read->Index(source, std::make_shared<EntryList>(lines))) {
      if (stored) *stored = true;
      return std::move(*index);
    }
  }
  SuggestionIndex built = SuggestionIndex::Build(source, std::make_shared<EntryList>(lines), stop, readNoMore);
  const std::span<const std::uint64_t> starts(lines.offsets(), lines.empty() ? 0 : lines.size() + 1);
  std::optional<WordList::Keys> keys;
  // The address of the offsets is compared, not their contents, so an equal list held elsewhere
  // counts as another and its keys are made anew.
  if (words && words->lines().offsets() != lines.offsets()) words = nullptr;  // of other lines
  if (!words) keys = WordList::KeysOf(lines.text(), starts.data(), lines.size());
  const std::span<const WordList::Key> keySpan = keys    ? std::span<const WordList::Key>(*keys)
                                                 : words ? words->keys()
                                                         : std::span<const WordList::Key>();
  // A stopped build may have given an empty index, which must not be stored as the file's. Equal
  // sizes are needed because the starts are offsets into the file.
  if (known && !stop.stop_requested() && lines.text().size() == state.size && !lines.empty() &&
      Store(fileName, path, state, starts, keySpan, built.Tables())) {
    // The stored copy in place of the tables built: the system may take
    // back its pages while no query reads them.
    if (const std::optional<StoredIndex> read = Read(path, state, false))
      if (std::optional<SuggestionIndex> index = read->Index(source, std::make_shared<EntryList>(lines)))
        return std::move(*index);
  }
  // Also reached when storing or reading back fails: the cache only saves work, and the built
  // tables serve as well.
  return built;
}

}  // namespace quillmere::find
