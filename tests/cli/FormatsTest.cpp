// The pieces of the formats that a wrong byte would break silently.
#include <sys/mman.h>

#include <gtest/gtest.h>
#include <string>

#include "cli/Text.h"
#include "cli/formats/Dictd.h"
#include "cli/formats/Entries.h"
#include "cli/formats/Markup.h"
#include "cli/formats/StarDict.h"
#include "core/NewWordBatch.h"

namespace quillmere::cli::formats {
namespace {

// Tags vanish, runs of blanks and line breaks shrink to one space, and the ends are trimmed. What
// cannot be read as markup stays as text: a '<' before a blank or a digit, an unknown name such as
// &Amp;, and &#1114112;, which is 0x110000, one past the last code point. A tag ends at its first
// '>', even inside quotes, so the span case keeps b"> as text.
TEST(Markup, ReducesToOneLineOfText) {
  struct Case {
    const char* markup;
    // Set for XDXF articles: <k>, which repeats the headword, is dropped, and each <tr> goes to
    // the pronunciation, joined with ", ". Unset, <tr> is an ordinary tag whose text stays in the
    // description.
    bool xdxf;
    const char* pronunciation;
    const char* description;
  } cases[] = {
      {"<b>bold</b> and <i>italic</i>", false, "", "bold and italic"},
      {"one<br>two<BR/>three</p><p>four", false, "", "one two three four"},
      {"\n   <b>word</b>\n\n   [<i>a kapela</i>]\n", false, "", "word [a kapela]"},
      {"&lt;tag&gt; &amp; &quot;q&quot; &apos;a&apos;&nbsp;x", false, "", "<tag> & \"q\" 'a' x"},
      {"&#2453;&#x9B2;&#X41;", false, "", "কলA"},
      // HTML5's named entities, the longest among them; case matters.
      {"caf&eacute; &mdash; it&rsquo;s &Eacute;t&eacute; &hellip;", false, "", "café — it’s Été …"},
      {"&CounterClockwiseContourIntegral;&AMP;&Amp;", false, "", "∳&&Amp;"},
      {"&unknown; &#xZZ; &#1114112; & alone", false, "", "&unknown; &#xZZ; &#1114112; & alone"},
      {"a < b and 3<4", false, "", "a < b and 3<4"},
      {"<script>x()</script>text<style>p{}</style>", false, "", "text"},
      {"<span foo=\"a>b\">unterminated <b", false, "", "b\">unterminated"},
      {"<k>cat</k><tr>kæt</tr> a small animal", true, "kæt", "a small animal"},
      {"<k>a</k><tr>eɪ</tr><tr>ə</tr> article", true, "eɪ, ə", "article"},
      {"<tr>row</tr>", false, "", "row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    const PlainArticle a = PlainFromMarkup(c.markup, c.xdxf);
    EXPECT_EQ(a.pronunciation, c.pronunciation);
    EXPECT_EQ(a.description, c.description);
  }
}

// Without a line break the text comes back untouched, outer blanks and tabs included. With one,
// each break and the blanks and further breaks next to it become a single space, and a break at
// the very end leaves nothing behind.
TEST(OneLine, JoinsLinesAndKeepsTextWithoutBreaks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  leading and trailing  ", "  leading and trailing  "},
      {"tab\there", "tab\there"},
      {"a\r\nb", "a b"},
      {"a\rb\nc", "a b c"},
      {"1. one\n      \"example\"\n\n2. two\n", "1. one \"example\" 2. two"},
      {"\n\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Made anew for each case, so no joined text carries over, and alive until the comparison is
    // done.
    std::string storage;
    EXPECT_EQ(OneLine(c.in, storage), c.out);
  }
}

TEST(Utf8, TellsWellFormedFromBroken) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"জল ɐ fjˈuː 😀", true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE0\xA6", false},          // cut short
      {"\x80", false},              // lone continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

// The check is on the line put together again, not on the single parts, because a pronunciation
// such as "p ]  q" holds the separator itself and the line can't tell where it ended. Wherever the
// split falls, no byte may be lost, outer blanks included.
TEST(FieldsOf, GivesBackThePartsALineWasComposedOf) {
  const char* parts[][3] = {
      {"জল", "jol", "water"},
      {"a few", "ɐ fjˈuː", "<Det> 1. कुछ"},
      {"w", "", "no pronunciation"},
      {"w", "p", ""},
      {"trailing space ", " p ", "  desc with ]  inside\tand a tab"},
      {"w", "p ]  q", "pronunciation holding the separator"},
  };
  for (const auto& p : parts) {
    // Needs a name of its own: the fields are views, so the text they were split from must outlive
    // them.
    const std::string line = ComposeEntryLine(p[0], p[1], p[2]);
    SCOPED_TRACE(line);
    const EntryFields split = FieldsOf(line);
    EXPECT_EQ(ComposeEntryLine(split.headword, split.pronunciation, split.description), line);
  }
}

// Padding inside the brackets is optional, and an unclosed bracket turns the rest into
// description. A line with no bracket or no headword is no entry, and all three fields come back
// empty, even where "[ p ]  d" holds text for two of them.
TEST(FieldsOf, ReadsHandWrittenLinesLoosely) {
  struct Case {
    const char* line;
    const char* word;
    const char* pronunciation;
    const char* description;
  } cases[] = {
      {"w [p] desc", "w", "p", "desc"},
      {"w [ p ] desc", "w", "p", "desc"},
      {"w [ no closing bracket", "w", "", "no closing bracket"},
      {"w\t[ p ]  d", "w", "p", "d"},
      {"no bracket", "", "", ""},
      {"[ p ]  d", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const EntryFields p = FieldsOf(c.line);
    EXPECT_EQ(p.headword, c.word);
    EXPECT_EQ(p.pronunciation, c.pronunciation);
    EXPECT_EQ(p.description, c.description);
  }
}

// The byte comparison only breaks ties, so two different words never count as equal, while "same"
// against itself must be false, as a strict ordering for sorting requires. Folding decides "Zx"
// against "_x": raw 'Z' (0x5A) would sort before '_' (0x5F). As signed bytes, 0xC3 would be
// negative and sort before 0x7F.
TEST(StarDictLess, FoldsToLowerCaseThenComparesBytes) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"a", "B", true},  // folded: a < b
      {"B", "b", true},  // tie folded, then bytes: 'B' < 'b'
      {"b", "B", false},
      {"_x", "ax", true},                                // '_' (0x5F) before 'a' (0x61) once 'A'-'Z' are folded down
      {"Zx", "_x", false},                               // 'Z' folds to 'z' (0x7A), after '_'
      {"ab", "abc", true},                               // a prefix first
      {"0123456789abcdefX", "0123456789ABCDEFy", true},  // past the first eight bytes
      {"0123456789ABCDEFx", "0123456789abcdefx", true},
      {"\x7F", "\xC3\xA9", true},  // unsigned bytes
      {"same", "same", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(StarDictLess(c.a, c.b), c.less);
  }
}

// The most significant digit comes first, six bits each, without padding: "I71B" is 8, 59, 53, 1,
// so 8*262144 + 59*4096 + 53*64 + 1 = 2342209. Nine digits are refused for their length, even when
// their value is 0.
TEST(DictdNumber, DecodesBase64Digits) {
  struct Case {
    const char* digits;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"A", true, 0},          {"B", true, 1}, {"/", true, 63},  {"BA", true, 64},
      {"I71B", true, 2342209}, {"", false, 0}, {"A=", false, 0}, {"AAAAAAAAA", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    std::uint64_t v = 0;
    EXPECT_EQ(DecodeDictdNumber(c.digits, v), c.ok);
    // After a refusal only the return value counts; what v then holds is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// A headword of nothing but blanks and breaks counts as empty. "a [b]" would be read back by
// FieldsOf as the headword "a", since the bracket starts the pronunciation.
TEST(EntrySink, SkipsWordsWhoseHeadwordCouldNotBeFoundAgain) {
  EntrySink sink;
  sink.Add("good", "p", "line one\nline two");
  sink.Add("", "p", "d");
  sink.Add("  \n ", "p", "d");
  sink.Add("a [b]", "p", "d");
  sink.Add("multi\nline word", "", "d");
  // Breaks are joined in headword and description alike, input order is kept, and an empty
  // pronunciation still leaves both padding spaces between its brackets.
  EXPECT_EQ(std::vector<std::string_view>(sink.lines().begin(), sink.lines().end()),
            (std::vector<std::string_view>{"good [ p ]  line one line two", "multi line word [  ]  d"}));
  // With the two lines above, the counts account for all five words added: none is dropped without
  // being counted.
  EXPECT_EQ(sink.emptyWords, 2u);
  EXPECT_EQ(sink.bracketWords, 1u);
}

// An article of 4 GiB or more cannot be told in the .idx's 32-bit size: it is
// left out of an export and counted, never written with a wrapped size. The
// description is a view of memory that is mapped but never touched.
TEST(FitsStarDict, LeavesOutWhatItsFieldsCannotHold) {
  // The shift needs a 64-bit size_t.
  constexpr std::size_t kFourGiB = std::size_t{1} << 32;
  // MAP_NORESERVE and the read-only mapping keep this from claiming 4 GiB of memory. The pages
  // would read as zeros, so a search of the description for NUL bytes would refuse the case that
  // must fit, besides being slow.
  void* huge = ::mmap(nullptr, kFourGiB, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(huge, MAP_FAILED);
  const char* bytes = static_cast<const char*>(huge);
  const std::string longWord(256, 'w');
  struct Case {
    const char* name;
    // The article's size is pronunciation + 1 + description, the 1 being the NUL that ends the
    // pronunciation. With none, a description of 2^32 - 2 bytes gives 2^32 - 1, the largest 32-bit
    // size; "pp" before it makes 2^32 + 1. A NUL inside the pronunciation would end it early.
    EntryFields parts;
    bool fits;
  } cases[] = {
      {"plain", {"word", "p", "d"}, true},
      {"article of 4 GiB less one byte", {"word", "", std::string_view(bytes, kFourGiB - 2)}, true},
      {"article of 4 GiB", {"word", "", std::string_view(bytes, kFourGiB - 1)}, false},
      {"pronunciation and description past 4 GiB", {"word", "pp", std::string_view(bytes, kFourGiB - 2)}, false},
      {"headword of 255 bytes", {std::string_view(longWord).substr(1), "p", "d"}, true},
      {"headword of 256 bytes", {longWord, "p", "d"}, false},
      {"NUL in the pronunciation", {"word", std::string_view("a\0b", 3), "d"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so a failing case still reaches the munmap below.
    EXPECT_EQ(FitsStarDict(c.parts), c.fits);
  }
  ::munmap(huge, kFourGiB);
}

// Tab and well-formed text pass; other control characters and broken bytes become \x and two
// lower-case hex digits, byte by byte. U+009B is well formed but a terminal may take it as the
// start of a control sequence, so both its bytes are escaped, while U+00A0, just past that range,
// is kept.
TEST(Printable, EscapesWhatWouldDriveATerminal) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"জল water\tkept", "জল water\tkept"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"line\r\nbreak\x7f", "line\\x0d\\x0abreak\\x7f"},
      {"C1 \xC2\x9B csi, \xC2\xA0 nbsp", "C1 \\xc2\\x9b csi, \xC2\xA0 nbsp"},
      {"broken \xE0\xA6 and \xFF", "broken \\xe0\\xa6 and \\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out);
}

}  // namespace
}  // namespace quillmere::cli::formats
