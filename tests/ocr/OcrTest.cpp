// Reading pictures: headers checked before anything is decoded, the words of
// real pictures in every format read, the dictionary's vote, and the exchange
// with the reader process.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ocr/Picture.h"
#include "ocr/PointerReader.h"
#include "ocr/ReaderService.h"
#include "ocr/TextReader.h"
#include "ocr/WordVote.h"

namespace quillmere::ocr {
namespace {

// Exercises picture decoding, text reading, the dictionary's vote and the reader process, from
// plain helpers up to whole exchanges. Pictures come either from files on disk or from headers
// built byte by byte, so that a size can be claimed without the data behind it. The vote is tested
// against a small made-up vocabulary. The reader process is tested by forking this program, by
// passing messages over a socket pair in one process, and by shell scripts that misbehave. The
// test that forks a real reader has to run before those that run Tesseract in this process.
std::string Picture(const std::string& name) {
  std::ifstream in(std::string(QUILLMERE_OCR_PICTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives the low n bytes of v, the highest first: Be(13, 4) is 00 00 00 0D. n may be at most 4,
// since a shift by 32 or more is undefined for a 32-bit value.
std::string Be(std::uint32_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  return out;
}
// The same with the lowest byte first: Le(300, 2) is 2C 01, as 300 is 0x012C.
std::string Le(std::uint32_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  return out;
}

// The signature and an IHDR chunk without its checksum, 29 bytes in all. The chunk length 13 is 4
// for the width, 4 for the height and the 5 bytes at the end. Strings that hold zero bytes are
// given their length, or they would stop at the first zero.
std::string Png(std::uint32_t w, std::uint32_t h) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + Be(13, 4) + "IHDR" + Be(w, 4) + Be(h, 4) +
         std::string("\x08\x00\x00\x00\x00", 5);
}
// A JPEG segment length counts its own two bytes: 6 is 2 + 4 for "JFIF", and 11 is 2 + 1 + 2 + 2 +
// 4. The height comes before the width, and both have 16 bits, so a value above 65535 would lose
// its high part.
std::string Jpeg(std::uint32_t w, std::uint32_t h) {
  // SOI, an APP0 segment to skip, then a baseline frame header.
  return std::string("\xFF\xD8\xFF\xE0", 4) + Be(6, 2) + "JFIF" + std::string("\xFF\xC0", 2) + Be(11, 2) + "\x08" +
         Be(h, 2) + Be(w, 2) + std::string("\x01\x01\x11\x00", 4);
}
// An 8-byte header that points to offset 8, where a directory of two entries follows at once. With
// `little` both the byte order mark and every number change order.
std::string Tiff(std::uint32_t w, std::uint32_t h, bool little) {
  const auto n = [&](std::uint32_t v, int k) { return little ? Le(v, k) : Be(v, k); };
  std::string out = (little ? std::string("II*\0", 4) : std::string("MM\0*", 4)) + n(8, 4) + n(2, 2);
  // Tag 256 is the width, stored as type 4, a 32-bit number.
  out += n(256, 2) + n(4, 2) + n(1, 4) + n(w, 4);
  // Tag 257 is the height, stored as type 3, a 16-bit number. Such a value sits at the start of
  // its 4-byte field in either byte order, so the two zero bytes come after it both times; Be(h,
  // 4) would put it in the wrong half.
  out += n(257, 2) + n(3, 2) + n(1, 4) + (little ? Le(h, 2) + Le(0, 2) : Be(h, 2) + Be(0, 2));
  return out;
}

// quillmere-dict's reader: this process forked, reading picture files. First
// of the tests: a process that has run Tesseract itself cannot fork one that
// does (OpenMP's threads are not in the child).
TEST(PointerReader, AForkedReaderReadsPictureFilesAndRefusesBrokenOnes) {
  // Takes the function the forked child runs, where the tests further down give the path of a
  // program instead.
  PointerReader reader(ServeReads);
  const WordsAtPointer read = reader.Read(PictureFile{Picture("sentence.pgm")}, std::chrono::seconds(60));
  ASSERT_EQ(read.words.size(), 3u);
  EXPECT_EQ(read.words[1].text, "খাতা");
  // Its own readings, then those of reading it again alone.
  EXPECT_GT(read.words[1].readings.size(), 1u);
  try {
    // A width without a height. The refusal is made in the child and still arrives here as a
    // PictureError with its own text.
    reader.Read(PictureFile{"P5 1"}, std::chrono::seconds(60));
    ADD_FAILURE() << "read";
  } catch (const PictureError& e) {
    EXPECT_STREQ(e.what(), "the PNM header is damaged or cut short");
  }
  // A refused picture leaves the process up for the next read, unlike a ReaderError, after which
  // the tests below expect it to be gone.
  EXPECT_TRUE(reader.running());
}

// One header and what must come of it. The bytes are a std::string because most binary headers
// contain zeros.
struct HeaderCase {
  const char* name;
  std::string bytes;
  std::uint32_t width, height;  // 0: refused with `message`
  const char* message;
};

TEST(Picture, HeadersAreReadAndHeldToTheLimitsBeforeDecoding) {
  // The PNG cut to 20 bytes ends right after the width (8 + 4 + 4 + 4), so the height is missing.
  // The TIFF's directory offset 0x7FFFFFFF lies far beyond its 8 bytes. A PNM number of ten digits
  // counts as damage, while the nine digits in the next test are read and then refused for their
  // size.
  const HeaderCase cases[] = {
      {"png", Png(640, 480), 640, 480, ""},
      {"jpeg", Jpeg(800, 600), 800, 600, ""},
      {"tiff little-endian", Tiff(300, 200, true), 300, 200, ""},
      {"tiff big-endian", Tiff(300, 200, false), 300, 200, ""},
      {"pnm with a comment", "P5\n# made by hand\n12 34\n255\n", 12, 34, ""},
      {"png cut short", Png(640, 480).substr(0, 20), 0, 0, "the PNG header is damaged or cut short"},
      {"jpeg without a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), 0, 0,
       "the JPEG header is damaged or cut short"},
      {"jpeg segment past the end", std::string("\xFF\xD8\xFF\xE0\xFF\xFF", 6), 0, 0,
       "the JPEG header is damaged or cut short"},
      {"tiff directory past the end", std::string("II*\0\xFF\xFF\xFF\x7F", 8), 0, 0,
       "the TIFF header is damaged or cut short"},
      {"pnm without a height", "P6 12", 0, 0, "the PNM header is damaged or cut short"},
      {"pnm of ten digits", "P6 1234567890 1 255\n", 0, 0, "the PNM header is damaged or cut short"},
      {"gif", "GIF89a\x10\x00\x10\x00", 0, 0, "not a picture in a format read (PNG, JPEG, TIFF, PBM, PGM or PPM)"},
      {"empty", "", 0, 0, "not a picture in a format read (PNG, JPEG, TIFF, PBM, PGM or PPM)"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.width) {
      const PictureHeader h = ReadPictureHeader(c.bytes);
      EXPECT_EQ(h.width, c.width);
      EXPECT_EQ(h.height, c.height);
    } else {
      try {
        ReadPictureHeader(c.bytes);
        ADD_FAILURE() << "read";
      } catch (const PictureError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(Picture, HugePicturesAreRefusedWithTheirSize) {
  // Headers alone, whose data would take gigabytes: refused at once.
  const std::pair<std::string, std::string> cases[] = {
      {Png(100000, 10), "the picture is 100000 x 10 pixels"},
      {Png(20000, 20000), "the picture is 20000 x 20000 pixels"},
      {Png(4001, 4000), "the picture is 4001 x 4000 pixels"},
      {Jpeg(65535, 65535), "the picture is 65535 x 65535 pixels"},
      {Tiff(40000, 2, true), "the picture is 40000 x 2 pixels"},
      {"P4 999999999 999999999\n", "the picture is 999999999 x 999999999 pixels"},
  };
  for (const auto& [bytes, size] : cases) {
    try {
      Picture::Decode(bytes);
      ADD_FAILURE() << size;
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()), size + "; at most 32767 on a side and 16000000 in all are read");
    }
  }
  // The pixels are null, so the size has to be refused before any is touched. 160000 is 40000
  // pixels of 4 bytes.
  EXPECT_THROW(Picture::FromBgrx(nullptr, 40000, 1, 160000), PictureError);
}

TEST(Picture, DamagedDataAfterAGoodHeaderIsAFailureNotACrash) {
  // Picture(...) is the file helper at the top, while Picture:: is the class: the name before ::
  // is looked up among types and namespaces only, so the function does not hide it there.
  const std::string good = Picture("sentence.png");
  // The signature and the IHDR chunk take 33 bytes, so even the cut at 40 leaves a whole header
  // and the failure must come from decoding. The closing IEND chunk has 12 bytes, so dropping 13
  // also damages the chunk before it.
  for (const std::size_t cut : {std::size_t{40}, good.size() / 2, good.size() - 13}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(Picture::Decode(good.substr(0, cut)), PictureError);
  }
  std::string flipped = good;
  // Byte 60 lies past the header too. The XOR with a value other than zero makes sure that the
  // byte changes.
  flipped[60] = static_cast<char>(flipped[60] ^ 0x5A);
  EXPECT_THROW(Picture::Decode(flipped), PictureError);
}

// The sentence কলম খাতা জল at 18 px, in each format; the same words and
// places are read from each.
TEST(TextReader, ReadsTheWordsOfEachFormatInReadingOrder) {
  // One reader serves all the pictures in turn, so a read must not leave anything behind that
  // alters the next.
  TextReader reader;
  for (const char* name : {"sentence.png", "sentence.jpg", "sentence.tif", "sentence.pgm"}) {
    SCOPED_TRACE(name);
    const std::vector<ReadWord> words = reader.Read(Picture::Decode(Picture(name)));
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "কলম");
    EXPECT_EQ(words[1].text, "খাতা");
    EXPECT_EQ(words[2].text, "জল");
    for (const ReadWord& w : words) {
      EXPECT_EQ(w.line, 0);
      EXPECT_NEAR(w.box.y, 23, 3);
      EXPECT_NEAR(w.box.height, 20, 3);
      // The likeliest reading comes first and is the word's own text.
      EXPECT_EQ(w.readings.front().text, w.text);
    }
    EXPECT_NEAR(words[1].box.x, 66, 3);
    EXPECT_NEAR(words[1].box.width, 37, 3);
    EXPECT_LT(words[0].box.x + words[0].box.width, words[1].box.x);
  }
  // Light text on a dark ground.
  const std::vector<ReadWord> dark = reader.Read(Picture::Decode(Picture("inflected-dark.png")));
  ASSERT_EQ(dark.size(), 1u);
  EXPECT_EQ(dark[0].text, "খাতাগুলো");
}

// Headwords by text, each suggesting itself exactly and the bases of forms
// with a plural ending.
class FakeHeadwords : public Vocabulary {
 public:
  explicit FakeHeadwords(std::vector<std::string> words) : words_(std::move(words)) {}
  // Exact and inflected matches go in first, with 0 and 5, then looser ones with 20; `max` bounds
  // both passes together. For খাতা this gives খাতা as Exact, then খাটা as Spelling.
  std::vector<find::Suggestion> Suggest(std::string_view text, std::size_t max) const override {
    std::vector<find::Suggestion> out;
    for (std::size_t i = 0; i < words_.size() && out.size() < max; ++i) {
      if (text == words_[i])
        out.push_back({i, find::Reason::Exact, 0});
      else if (text == words_[i] + "গুলো")
        out.push_back({i, find::Reason::Inflection, 5});
    }
    // A Bengali letter takes 3 bytes in UTF-8, so substr(0, 3) is the first letter. Words that the
    // first pass matched are left out, so that none is suggested twice.
    for (std::size_t i = 0; i < words_.size() && out.size() < max; ++i)
      if (text != words_[i] && text.starts_with(words_[i].substr(0, 3)) && text != words_[i] + "গুলো")
        out.push_back({i, find::Reason::Spelling, 20});
    return out;
  }
  // `line` is the index that Suggest gave out. The view points into words_ and holds only as long
  // as this object lives.
  std::string_view Headword(std::size_t line) const override { return words_[line]; }

 private:
  std::vector<std::string> words_;
};

TEST(WordVote, TheDictionaryChoosesAmongTheReadings) {
  const FakeHeadwords headwords({"খাতা", "খাটা", "কলম"});
  struct Case {
    const char* name;
    std::vector<Reading> readings;
    std::string text;
    std::vector<std::string> suggested;
  };
  // The number beside a reading is its cost, lower being likelier. A dictionary word at 6 still
  // beats a non-word at 0, but one at 90 does not. Suggestions are drawn from the other readings
  // as well: with খাটা chosen, কলম comes second through the inflected reading (5), ahead of খাতা,
  // which only shares a first letter (20).
  const Case cases[] = {
      {"the likeliest is a headword", {{"খাতা", 0}, {"খাটা", 3}}, "খাতা", {"খাতা", "খাটা"}},
      {"a dearer reading is the only headword", {{"খাঁতা", 0}, {"খাতা", 6}}, "খাতা", {"খাতা", "খাটা"}},
      {"an inflected form beats a reading that is nothing",
       {{"খাতাগুলা", 0}, {"খাতাগুলো", 2}},
       "খাতাগুলো",
       {"খাতা", "খাটা"}},
      {"a headword is preferred to an equally likely inflected form",
       {{"কলমগুলো", 0}, {"খাটা", 0}},
       "খাটা",
       {"খাটা", "কলম"}},
      {"several reads agreeing outweigh one", {{"খাটা", 0}, {"খাতা", 0.5f}, {"খাতা", 0.5f}}, "খাতা", {"খাতা", "খাটা"}},
      {"none is a headword: the likeliest, with its suggestions", {{"খাক", 0}, {"খাপ", 2}}, "খাক", {"খাতা", "খাটা"}},
      {"far too dear is not tried", {{"খাক", 0}, {"খাতা", 90}}, "খাক", {"খাতা", "খাটা"}},
      {"nothing read", {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VotedWord voted = Vote(c.readings, headwords, 2);
    EXPECT_EQ(voted.text, c.text);
    std::vector<std::string> suggested;
    // Suggestions carry indices, so they are turned back into headwords to be compared.
    for (const find::Suggestion& s : voted.suggestions) suggested.emplace_back(headwords.Headword(s.line));
    EXPECT_EQ(suggested, c.suggested);
  }
}

// The exchange with the reader process: what is sent is what arrives, and a
// message that is not one, is cut short or claims more than its cap or its
// body holds is an error, not a crash or a huge allocation.
TEST(PointerReader, MessagesArriveWholeAndBrokenOnesAreRefused) {
  // Two connected ends in one process. What is written to one waits in the kernel until the other
  // is read, so small messages need no second thread.
  const auto pair = [] {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    return std::pair{fds[0], fds[1]};
  };
  {
    auto [a, b] = pair();
    // Two pixels of 4 bytes, with the pointer at a negative place, so that the sign has to survive
    // the trip.
    ScreenPixels pixels{2, 1, 5, -3, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_TRUE(SendRequest(a, pixels));
    // The last byte is not valid UTF-8: a file must pass as raw bytes, not as text.
    ASSERT_TRUE(SendRequest(a, PictureFile{"P5 1 1 255\n\x80"}));
    WordsAtPointer words;
    words.words = {{{1, 2, 30, 40}, 0, "কলম", 91.5f, {{"কলম", 0}, {"কলস", 2.5f}}}, {{40, 2, 20, 40}, 0, "জল", 80, {}}};
    words.nearest = 1;
    words.readings = {{"জল", 0}, {"জলা", 1}};
    ASSERT_TRUE(SendWords(a, words));
    ASSERT_TRUE(SendFailure(a, "no model"));
    ASSERT_TRUE(SendRefusal(a, "the PNG header is damaged or cut short"));
    ::close(a);
    // The sending end is already closed, but what was queued can still be read, in the order sent.
    // The calls below must therefore follow the order of the sends above.
    const std::optional<ReadRequest> got = ReceiveRequest(b);
    ASSERT_TRUE(got && std::holds_alternative<ScreenPixels>(*got));
    EXPECT_EQ(std::get<ScreenPixels>(*got).bgrx, pixels.bgrx);
    EXPECT_EQ(std::get<ScreenPixels>(*got).pointerY, -3);
    const std::optional<ReadRequest> file = ReceiveRequest(b);
    ASSERT_TRUE(file && std::holds_alternative<PictureFile>(*file));
    EXPECT_EQ(std::get<PictureFile>(*file).bytes, "P5 1 1 255\n\x80");
    const std::optional<WordsAtPointer> read = ReceiveWords(b);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->words.size(), 2u);
    EXPECT_EQ(read->words[0].text, "কলম");
    EXPECT_EQ(read->words[0].box.height, 40);
    EXPECT_EQ(read->words[0].readings[1].text, "কলস");
    EXPECT_EQ(read->nearest, 1u);
    EXPECT_EQ(read->readings[1].text, "জলা");
    // A failure and a refusal travel the same way as words and come out as different exceptions,
    // so a caller can tell a broken reader from a bad picture.
    EXPECT_THROW(ReceiveWords(b), ReaderFailure);
    EXPECT_THROW(ReceiveWords(b), PictureError);
    EXPECT_FALSE(ReceiveWords(b));  // the end of the stream
    ::close(b);
  }
  // 12 bytes: the mark "QMOR", the version, the kind, two zeros and the length of the body, lowest
  // byte first.
  const auto header = [](char version, char kind, std::uint32_t length) {
    return std::string("QMOR") + version + kind + std::string(2, '\0') + Le(length, 4);
  };
  // All of these go to ReceiveWords, which expects kind 3. The cap is 64 MiB, so (64 << 20) + 1 is
  // one byte too many. The count 0x7FFFFFFF stands in a body of just 8 bytes and has to be refused
  // before room is made for it.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } broken[] = {
      {"no header: a count of two thousand million", std::string("\x01\xFF\xFF\xFF\x7F", 5),
       "the picture reader sent something that is not a message"},
      {"another version", header(2, 3, 0), "the picture reader speaks another version (2)"},
      {"no known kind", header(1, 7, 0), "the picture reader sent a message of no known kind"},
      {"a request where an answer is due", header(1, 1, 0), "the picture reader sent a message of no known kind"},
      {"over the cap", header(1, 3, (64 << 20) + 1), "the picture reader sent a message over its cap"},
      {"cut short", header(1, 3, 100) + "abc", "the picture reader stopped in the middle of a message"},
      {"a count its body cannot hold", header(1, 3, 8) + Le(0x7FFFFFFF, 4) + Le(0, 4),
       "the picture reader sent a message out of bounds"},
      {"bytes after the words", header(1, 3, 16) + Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4),
       "the picture reader sent a message out of bounds"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    auto [a, b] = pair();
    // The writing end is closed before the read, so a message cut short meets the end of the
    // stream; with it open, ReceiveWords would wait for the rest.
    ASSERT_EQ(::write(a, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    ::close(a);
    try {
      ReceiveWords(b);
      ADD_FAILURE() << "received";
    } catch (const ReaderError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    ::close(b);
  }
}

// A shell script standing in for the reader program.
class FakeReader {
 public:
  // The counter gives each script its own path. The temporary stream is closed at the end of its
  // statement, which matters because Linux will not execute a file that is still open for writing.
  explicit FakeReader(const std::string& script) : path_(::testing::TempDir() + "fake-reader-" + std::to_string(n_++)) {
    std::ofstream(path_) << "#!/bin/sh\n" << script << "\n";
    EXPECT_EQ(::chmod(path_.c_str(), 0700), 0);
  }
  ~FakeReader() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int n_ = 0;
  std::string path_;
};

// The resident memory this process has had at most since the last Reset.
struct PeakMemory {
  // On Linux, writing 5 to clear_refs sets the peak back to the present resident size.
  static void Reset() { std::ofstream("/proc/self/clear_refs") << "5"; }
  // The peak in KiB, or -1 when the line is not there. "VmHWM:" has 6 characters; stol skips the
  // blanks after it and stops before the unit.
  static long KiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
  }
};

// A reader program that cannot start, stops without answering, answers
// garbage, stalls in the middle of an answer or takes no request is given
// up on within the deadline, allocating nothing for what did not arrive, and
// is ended; the next read starts another.
TEST(PointerReader, APeerThatFailsOrStallsIsGivenUpOnWithinTheDeadline) {
  const ScreenPixels pixel{1, 1, 0, 0, {0, 0, 0, 0}};
  PointerReader missing("/nonexistent/quillmere-ocr-reader");
  EXPECT_THROW(missing.Read(pixel, std::chrono::seconds(5)), ReaderError);
  EXPECT_FALSE(missing.running());
  PointerReader silent("/bin/true");
  // The program exits at once without an answer. The second round shows that a read after a
  // failure starts afresh and fails in the same way.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(silent.Read(pixel, std::chrono::seconds(5)), ReaderError);
    EXPECT_FALSE(silent.running());
  }
  // 300 KB of pixels: more than the socket holds, so that a reader that
  // takes nothing blocks the sending.
  ScreenPixels large{320, 240, 10, 10, std::vector<unsigned char>(320 * 240 * 4, 0xFF)};
  // The scripts use exec so that sleep takes the shell's place and ending the process ends it too.
  // In the 64 MiB header the length bytes 0 0 0 4 mean 4 << 24, exactly the cap, so the header is
  // accepted and the wait for the body runs out. The 5 bytes of the first case are refused as no
  // message, although they are fewer than a header and the script then stalls.
  const struct {
    const char* name;
    std::string script;
    const ScreenPixels& pixels;
    const char* message;
  } cases[] = {
      {"5 bytes claiming two thousand million words", R"(printf '\001\377\377\377\177'; exec sleep 60)", pixel,
       "the picture reader sent something that is not a message"},
      {"a header claiming 64 MiB, then 5 bytes and a stall",
       R"(printf 'QMOR\001\003\000\000\000\000\000\004\377\377\377\177\000'; exec sleep 60)", pixel,
       "the picture reader did not answer in time"},
      {"one byte, then a stall", R"(printf Q; exec sleep 60)", pixel, "the picture reader did not answer in time"},
      {"no answer", "exec sleep 60", pixel, "the picture reader did not answer in time"},
      {"takes no request", "exec sleep 60", large, "the picture reader did not answer in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the reader and so destroyed after it: the script stays on disk as long as
    // the reader may use it.
    const FakeReader fake(c.script);
    PointerReader reader(fake.path());
    PeakMemory::Reset();
    const long before = PeakMemory::KiB();
    try {
      reader.Read(c.pixels, std::chrono::milliseconds(300));
      ADD_FAILURE() << "read";
    } catch (const ReaderError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Growth of less than 8 MiB shows that the 64 MiB claimed in a header were not filled before
    // they arrived.
    EXPECT_LT(PeakMemory::KiB() - before, 8 * 1024);
    EXPECT_FALSE(reader.running());
  }
}

}  // namespace
}  // namespace quillmere::ocr
