// quillmere-dict ocr as a user runs it, on small pictures of Bengali text.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/cli/Run.h"

namespace quillmere::testing {
namespace {

const std::string kPictures = QUILLMERE_OCR_PICTURES;

TEST(Ocr, TsvOneRowASuggestionAndOneForAWordWithout) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), "কলম [ kolom ]  pen\r\nকলা [ kola ]  banana\r\nখাতা [ khata ]  notebook\r\n");
  std::filesystem::copy_file(kPictures + "/sentence.png", dir.File("কলম খাতা.png"));
  const Outcome o = RunDict(dir, {"ocr", "--tsv", "-n", "2", "কলম খাতা.png"}, 60);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // কলম খাতা জল: জল is in no entry and like none; কলম is too short to be
  // taken for কলা.
  EXPECT_EQ(o.out,
            "কলম খাতা.png\t18\t23\t38\t20\tকলম\t1\tকলম\texact\t1\n"
            "কলম খাতা.png\t66\t23\t37\t20\tখাতা\t1\tখাতা\texact\t3\n"
            "কলম খাতা.png\t111\t23\t25\t20\tজল\t\t\t\t\n");
}

TEST(Ocr, AnInflectedFormOnADarkGroundGivesItsHeadword) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), "কলম [ kolom ]  pen\nখাতা [ khata ]  notebook\n");
  const Outcome o = RunDict(dir, {"ocr", kPictures + "/inflected-dark.png"}, 60);
  EXPECT_EQ(o.status, 0) << o.err;
  // The box within a pixel or two of the word's ink.
  EXPECT_TRUE(o.out.starts_with(kPictures + "/inflected-dark.png:\n  খাতাগুলো  (at ")) << o.out;
  EXPECT_TRUE(o.out.ends_with(" x 11)\n    1. খাতা [ khata ]  notebook  (inflected form of)\n")) << o.out;
}

TEST(Ocr, PicturesThatCannotBeReadAreNamedAndTheOthersRead) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), "জল [ jol ]  water\n");
  WriteFile(dir.File("text.png"), "জল [ jol ]  water\n");
  WriteFile(dir.File("huge.png"), std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\x01\0\0\0\x01\0\0\x08\x02\0\0\0", 29));
  ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  const Outcome o = RunDict(
      dir, {"ocr", "-n", "1", "text.png", "missing.png", "huge.png", "fifo.png", kPictures + "/sentence.png"}, 60);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "quillmere-dict: text.png: not a picture in a format read (PNG, JPEG, TIFF, PBM, PGM or PPM)\n"
            "quillmere-dict: missing.png: No such file or directory\n"
            "quillmere-dict: huge.png: the picture is 65536 x 65536 pixels; at most 32767 on a side and 16000000 "
            "in all are read\n"
            "quillmere-dict: fifo.png: not a regular file (a FIFO)\n");
  EXPECT_NE(o.out.find("    1. জল [ jol ]  water  (exact)\n"), std::string::npos) << o.out;
}

// A picture of noise as large as is read (16 million pixels) takes Tesseract
// far longer than the time limit (set low here): it is given up on and named,
// its reading process ended, and the next picture read by another.
TEST(Ocr, APictureThatTakesTooLongIsGivenUpOnAndTheNextRead) {
  TempDir dir;
  WriteFile(dir.File("0-Data.txt"), "জল [ jol ]  water\n");
  std::string noise = "P5 4000 4000 255\n";
  std::uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 4000 * 4000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    noise.push_back(static_cast<char>(state >> 56));
  }
  WriteFile(dir.File("noise.pgm"), noise);
  const std::string dict = ShellQuote(QUILLMERE_DICT);
  const std::string sentence = ShellQuote(kPictures + "/sentence.png");
  const Outcome o = RunShell(dir, "env QUILLMERE_OCR_TIME_LIMIT=1.5 " + dict + " ocr -n 1 noise.pgm " + sentence, 120);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "quillmere-dict: noise.pgm: not read within the time limit of 1.5 s; given up\n");
  EXPECT_NE(o.out.find("    1. জল [ jol ]  water  (exact)\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("noise.pgm"), std::string::npos) << o.out;
  for (const char* wrong : {"0", "ten", "-3"}) {
    const Outcome bad = RunShell(dir, std::string("env QUILLMERE_OCR_TIME_LIMIT=") + wrong + " " + dict + " ocr " + sentence, 60);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, std::string("quillmere-dict: QUILLMERE_OCR_TIME_LIMIT is \"") + wrong +
                           "\"; it must be a number of seconds, more than 0 and at most 86400\n");
  }
}

TEST(Ocr, HelpNamesTheOptions) {
  TempDir dir;
  const Outcome o = RunDict(dir, {"ocr", "--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* part : {"Usage: quillmere-dict ocr [OPTIONS] IMAGE...", "--tsv", "-n", "PNG, JPEG, TIFF"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
  EXPECT_EQ(RunDict(dir, {"ocr"}).status, 2);
}

}  // namespace
}  // namespace quillmere::testing
