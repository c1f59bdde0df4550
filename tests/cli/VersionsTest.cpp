// quillmere-dict versions: the versions of the dictionary that saves
// replaced, listed, compared with the dictionary, restored, and bounded.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

const std::string kOld = "জল [ jol ]  water\r\nকলম [ kolom ]  pen\r\n";

void Import(const TempDir& dir, const std::string& word) {
  WriteFile(dir.File("new.tsv"), word + "\tp\tmeaning\n");
  const Outcome o = RunDict(dir, {"import", "new.tsv"});
  ASSERT_EQ(o.status, 0) << o.err;
}

std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(text.substr(at, end - at));
  return rows;
}

TEST(Versions, ListsComparesAndRestoresWhatSavesReplaced) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kOld);
  EXPECT_EQ(RunDict(dir, {"versions"}).status, 1);  // none yet
  Import(dir, "খাতা");
  Import(dir, "বই");

  const Outcome list = RunDict(dir, {"versions"});
  EXPECT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> rows = Rows(list.out);
  ASSERT_EQ(rows.size(), 2u) << list.out;
  EXPECT_TRUE(rows[0].starts_with("1\t")) << rows[0];
  EXPECT_NE(rows[0].find("\t3 lines\treplaced by a save\t.0-Data.txt.versions/"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("\t2 lines\treplaced by a save\t"), std::string::npos) << rows[1];

  const Outcome diff = RunDict(dir, {"versions", "--diff", "2"});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "- খাতা [ p ]  meaning\n- বই [ p ]  meaning\n");

  const Outcome restore = RunDict(dir, {"versions", "--restore", "2"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.out, "0-Data.txt now holds version 2 (2 lines); what it held before is kept as version 1\n");
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kOld);
  const Outcome back = RunDict(dir, {"versions", "--diff", "1"});
  EXPECT_EQ(back.out, "+ খাতা [ p ]  meaning\n+ বই [ p ]  meaning\n");
  EXPECT_EQ(RunDict(dir, {"versions", "--diff", "3"}).status, 0);  // the same lines as the restored one

  const Outcome missing = RunDict(dir, {"versions", "--restore", "9"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "quillmere-dict: there is no version 9 of \"0-Data.txt\" (3 kept; see quillmere-dict versions)\n");
  EXPECT_EQ(ReadFile(dir.File("0-Data.txt")), kOld);
}

TEST(Versions, TheStoreKeepsTheNewestTen) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), kOld);
  for (int i = 0; i < 12; ++i) Import(dir, "শব্দ" + std::to_string(i));
  const std::vector<std::string> rows = Rows(RunDict(dir, {"versions"}).out);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_NE(rows[0].find("\t13 lines\t"), std::string::npos) << rows[0];
  EXPECT_NE(rows[9].find("\t4 lines\t"), std::string::npos) << rows[9];
}

}  // namespace
}  // namespace quillmere::testing
