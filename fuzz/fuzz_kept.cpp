// The history and favourites logs on arbitrary bytes: read whole lines only,
// appended after them, their fields escaped and split back, replayed; and
// entries of any bytes turned into Anki notes of one line and two fields.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/kept/AppendLog.h"
#include "core/kept/Favourites.h"
#include "core/kept/Flashcards.h"
#include "core/kept/History.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
using namespace quillmere::kept;
namespace {

// The whole lines of `text` (ended by LF, a CR before it dropped).
std::vector<std::string> WholeLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

void CheckLog(const ProcessTempDir& dir, std::string_view bytes) {
  const std::string path = dir.File("log.txt");
  WriteOldFile(path, bytes);
  FUZZ_CHECK(::chmod(path.c_str(), 0600) == 0);
  const LogLines log = ReadLog(path);
  if (bytes.ends_with(std::string_view("\0QMEND1\0", 8))) return;  // perhaps read as a rewrite cut short
  const std::vector<std::string> lines = WholeLines(bytes);
  FUZZ_CHECK(std::vector<std::string>(log.lines.begin(), log.lines.end()) == lines);

  // An append comes after the whole lines, whatever ended the file.
  AppendLogLine(path, "appended", false);
  const LogLines after = ReadLog(path);
  FUZZ_CHECK(!after.cut && after.lines.size() == lines.size() + 1 && after.lines.back() == "appended");

  for (const std::string& line : lines) {
    if (const std::optional<Lookup> lookup = ParseHistoryLine(line)) {
      const std::optional<Lookup> again = ParseHistoryLine(HistoryLine(*lookup));
      FUZZ_CHECK(again && again->time == lookup->time && again->headword == lookup->headword);
    }
  }
  std::vector<std::string_view> views(lines.begin(), lines.end());
  std::vector<std::string> headwords;
  for (const Favourite& f : ReplayFavourites(views)) {
    FUZZ_CHECK(!f.headword.empty());
    headwords.push_back(f.headword);
  }
  std::sort(headwords.begin(), headwords.end());
  FUZZ_CHECK(std::adjacent_find(headwords.begin(), headwords.end()) == headwords.end());
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  using namespace quillmere::kept;
  static const fuzz::ProcessTempDir dir;
  FuzzedDataProvider in(data, size);
  const std::vector<std::string> fields = fuzz::ConsumeStrings(in, 4);
  const std::string rest = in.ConsumeRemainingBytesAsString();

  // Fields of any bytes come back from one line.
  if (fields.size() == 3) {
    const std::string line = JoinFields({fields[0], fields[1], fields[2]});
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(SplitFields(line) == fields);
  }

  // Every note is one line of two fields; the header says how to read them.
  std::vector<std::string_view> entries(fields.begin(), fields.end());
  const EntryList notes = ExportLines(entries, ExportFormat::Anki);
  FUZZ_CHECK(notes.size() >= 3);
  for (std::size_t i = 3; i < notes.size(); ++i) {
    const std::string_view note = notes[i];
    FUZZ_CHECK(note.find_first_of("\r\n") == std::string_view::npos);
    FUZZ_CHECK(std::count(note.begin(), note.end(), '\t') == 1);
    FUZZ_CHECK(!note.starts_with('"') && !note.starts_with('#'));
  }

  fuzz::CheckLog(dir, rest);
  return 0;
}
