// The suggestion engine on a small dictionary: each kind of match, the order
// of the suggestions, bad input, and the index stored and read back.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/EntryList.h"
#include "core/WordList.h"
#include "find/SuggestionIndex.h"

namespace quillmere::find {
namespace {

const std::vector<std::string> kLines{
    "অণু [ onu ]  atom",
    "অনু [ onu ]  after; following",
    "সরকারি [ shorkari ]  governmental; official",
    "পরীক্ষা [ porikkha ]  examination; test",
    "ভাষা [ bhasha ]  language",
    "বই [ boi ]  book",
    "ছেলে [ chhele ]  son; boy",
    "লেখা [ lekha ]  to write; writing",
    "আসা [ asha ]  to come",
    "খাওয়া [ khawa ]  to eat; to drink",
    "বা\u09dcি [ bari ]  house; home",  // ড় as one character
    "নৌকা [ nouka ]  boat",
    "উৎসব [ utshob ]  festival",
    "র\u200d্যাব [ rab ]  a police force",  // ra, ZWJ, hasanta, ya
    "র্যাব [ rjab ]  made up, to tell it from the one above",
    "জল [ jol ]  water; any liquid like water",
    "পানি [ pani ]  water",
    "মন [ mon ]  mind; heart",
    "পুরুষ [ purush ]  man; male",
    "মানুষ [ manush ]  human being; person; mankind",
    "শহর [  ]  city; town",  // imported: no pronunciation
    "বিশ্বাস [  ]  belief; faith",
};

class Engine : public ::testing::Test {
 protected:
  Engine() : lines_(EntryList::FromLines(kLines)), index_(SuggestionIndex::Build(lines_)) {}

  // (headword, reason) of each suggestion.
  std::vector<std::pair<std::string, Reason>> Suggest(std::string_view query, std::size_t max = 10) const {
    std::vector<std::pair<std::string, Reason>> out;
    for (const Suggestion& s : index_.Suggest(query, max)) out.emplace_back(HeadwordOf(lines_[s.line]), s.reason);
    return out;
  }

  EntryList lines_;
  SuggestionIndex index_;
};

struct Expected {
  const char* query;
  const char* headword;  // the first suggestion
  Reason reason;
};

void ExpectFirst(const std::vector<std::pair<std::string, Reason>>& got, const Expected& c) {
  SCOPED_TRACE(c.query);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].first, c.headword);
  EXPECT_EQ(got[0].second, c.reason);
}

TEST_F(Engine, OtherEncodingsAreTheSameWordAndReAndRephStayApart) {
  const Expected cases[] = {
      {"বা\u09dcি", "বা\u09dcি", Reason::Exact},
      {"বা\u09a1\u09bcি", "বা\u09dcি", Reason::Encoding},  // ড + nukta
      {"ন\u09c7\u09d7কা", "নৌকা", Reason::Encoding},       // ৌ in two parts
      {"উত\u09cd\u200dসব", "উৎসব", Reason::Encoding},      // ৎ as ত, hasanta, ZWJ
      {"পরীক\u09cd\u200cষা", "পরীক্ষা", Reason::Encoding},  // ZWNJ after the hasanta
      {"  ভাষা ", "ভাষা", Reason::Exact},                  // white space around
      {"র\u200d্যাব", "র\u200d্যাব", Reason::Exact},
      {"র্যাব", "র্যাব", Reason::Exact},
  };
  for (const Expected& c : cases) ExpectFirst(Suggest(c.query), c);
  for (const auto& [headword, reason] : Suggest("র্যাব")) {
    if (headword == "র\u200d্যাব") {
      EXPECT_NE(reason, Reason::Encoding);
    }
  }
}

TEST_F(Engine, ASpellingAsTypedComesBeforeItsVariants) {
  EXPECT_EQ(Suggest("অণু", 2),
            (std::vector<std::pair<std::string, Reason>>{{"অণু", Reason::Exact}, {"অনু", Reason::Spelling}}));
  EXPECT_EQ(Suggest("অনু", 2),
            (std::vector<std::pair<std::string, Reason>>{{"অনু", Reason::Exact}, {"অণু", Reason::Spelling}}));
  const Expected cases[] = {
      {"সরকারী", "সরকারি", Reason::Spelling},   // the spelling reform
      {"পরিক্ষা", "পরীক্ষা", Reason::Spelling},   // vowel length
      {"ভাসা", "ভাষা", Reason::Spelling},       // sibilants
      {"বিস্বাশ", "বিশ্বাস", Reason::Spelling},   // two sibilants
      {"যল", "জল", Reason::Spelling},           // j/y
      {"বাডি", "বা\u09dcি", Reason::Spelling},  // a dropped nukta
  };
  for (const Expected& c : cases) ExpectFirst(Suggest(c.query), c);
}

TEST_F(Engine, InflectedFormsGiveOnlyRealHeadwords) {
  const Expected cases[] = {
      {"বইগুলো", "বই", Reason::Inflection},       {"ছেলেটির", "ছেলে", Reason::Inflection},
      {"ছেলেদেরকে", "ছেলে", Reason::Inflection}, {"বা\u09dcিতে", "বা\u09dcি", Reason::Inflection},
      {"লিখেছে", "লেখা", Reason::Inflection},    {"লিখছিলাম", "লেখা", Reason::Inflection},
      {"এসেছে", "আসা", Reason::Inflection},      {"খেয়েছে", "খাওয়া", Reason::Inflection},
      {"খাচ্ছি", "খাওয়া", Reason::Inflection},
  };
  // (খাওয়া is written with য় as two characters there.)
  for (const Expected& c : cases) ExpectFirst(Suggest(c.query), c);
  // No কলম in the dictionary: its plural suggests no made-up base.
  for (const auto& [headword, reason] : Suggest("কলমগুলো")) EXPECT_NE(reason, Reason::Inflection) << headword;
}

TEST_F(Engine, LatinTypingFindsTheWordByItsSound) {
  const Expected cases[] = {
      {"bhasha", "ভাষা", Reason::Sound},
      {"vasa", "ভাষা", Reason::Sound},
      {"BHASHA", "ভাষা", Reason::Sound},
      {"bhāṣā", "ভাষা", Reason::Sound},
      {"porikkha", "পরীক্ষা", Reason::Sound},
      {"poriksha", "পরীক্ষা", Reason::Sound},
      {"pariksha", "পরীক্ষা", Reason::Sound},
      {"sarkari", "সরকারি", Reason::Sound},
      {"shorkaree", "সরকারি", Reason::Sound},
      {"zol", "জল", Reason::Sound},
      {"nowka", "নৌকা", Reason::Sound},
      {"utshab", "উৎসব", Reason::Sound},
      // Lines without a pronunciation are read by the spelling's rules.
      {"shohor", "শহর", Reason::Sound},
      {"bishshash", "বিশ্বাস", Reason::Sound},
      {"biswas", "বিশ্বাস", Reason::Sound},
  };
  for (const Expected& c : cases) ExpectFirst(Suggest(c.query), c);
}

TEST_F(Engine, EnglishWordsFindTheirMeaningsFirstGlossFirst) {
  const auto water = Suggest("Water");
  ASSERT_GE(water.size(), 2u);
  EXPECT_EQ(water[0], (std::pair<std::string, Reason>{"জল", Reason::Meaning}));
  EXPECT_EQ(water[1], (std::pair<std::string, Reason>{"পানি", Reason::Meaning}));
  // A whole word only, anywhere in the description.
  EXPECT_EQ(Suggest("mankind")[0], (std::pair<std::string, Reason>{"মানুষ", Reason::Meaning}));
  EXPECT_TRUE(Suggest("ater").empty());
  // Both kinds for a query that is both: "man" means পুরুষ and sounds like মন.
  const auto man = Suggest("man", 3);
  EXPECT_NE(std::find(man.begin(), man.end(), std::pair<std::string, Reason>{"পুরুষ", Reason::Meaning}), man.end());
  EXPECT_NE(std::find(man.begin(), man.end(), std::pair<std::string, Reason>{"মন", Reason::Sound}), man.end());
}

// The first suggestion is what --lookup, the popup and Enter show. The lines
// stand so that the file's order alone would put the wrong word first.
TEST(FirstGuess, ThePronunciationTypedTheCommonVerbPatternAndTheWordsTheUserKnows) {
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{
      "ক [ ko ]  the letter ka",
      "করানো [ korano ]  to make someone do",
      "কর [ kor ]  tax",
      "করা [ kora ]  to do",
      "উঠানো [ uthano ]  to raise",
      "ওঠা [ otha ]  to rise",
      "ভাসা [ bhasa ]  to float",
      "ভাষা [ bhasha ]  language",
      "শব [ shob ]  corpse",
      "সব [ shob ]  all",
  });
  const SuggestionIndex index = SuggestionIndex::Build(lines);
  const auto first = [&](std::string_view query, const KnownLine& known = {}) {
    const std::vector<Suggestion> got = index.Suggest(query, 5, known);
    return got.empty() ? std::string() : std::string(HeadwordOf(lines[got[0].line]));
  };
  const std::pair<const char*, const char*> cases[] = {
      {"bhasha", "ভাষা"}, {"bhasa", "ভাসা"},  // the entry's own pronunciation over a sound-alike
      {"করে", "করা"},     {"করেছি", "করা"},   // a verb form: the verbal noun, not the causative
      {"উঠে", "ওঠা"},     {"উঠেছে", "ওঠা"},   // with the stem's vowel change
      {"shob", "শব"},                         // homophones: the file's order
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(first(query), expected) << query;
  // Never a word of one letter as the base of a longer one.
  for (const Suggestion& s : index.Suggest("করে", 10)) EXPECT_NE(HeadwordOf(lines[s.line]), "ক");
  // Of words that tie, the one the user looked up before.
  EXPECT_EQ(first("shob", [](std::size_t line) { return line == 9; }), "সব");
}

// Verb forms whose likeliest base by ending alone is another word: the
// lines stand so that the file's order and the ending would pick it.
TEST(FirstGuess, AVerbFormGoesToItsOwnVerbalNoun) {
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{
      "ফালা [ phala ]  a slice",
      "ফেলা [ phela ]  to throw",
      "রেখা [ rekha ]  a line",
      "রাখা [ rakha ]  to keep",
      "হাওয়া [ haoa ]  air",
      "হেলা [ hela ]  neglect",
      "পাঠা [ patha ]  a young goat",
      "পাঠানো [ pathano ]  to send",
      "ওঠা [ otha ]  to rise",
      "উঠানো [ uthano ]  to raise",
      "আগা [ aga ]  the tip",
      "আগানো [ agano ]  to move forward",
      "শিকা [ shika ]  a hanging net for pots",
      "শিকার [ shikar ]  hunting",
  });
  const SuggestionIndex index = SuggestionIndex::Build(lines);
  const std::pair<const char*, const char*> cases[] = {
      {"ফেলে", "ফেলা"},     {"ফেলেছেন", "ফেলা"},     // the e kept, when the file says which is the verb
      {"রেখে", "রাখা"},     {"রেখেছি", "রাখা"},      // and the vowel change, when it says so
      {"হেলেন", "হেলা"},                             // a longer root before হে + লেন
      {"পাঠিয়ে", "পাঠানো"}, {"পাঠিয়েছে", "পাঠানো"},  // িয়ে: the causative
      {"এগিয়ে", "আগানো"},                            // with its root's vowel
      {"উঠানোর", "উঠানো"},                           // a causative's verbal noun, in the genitive
      {"শিকারে", "শিকার"},                           // ে before the poetic রে
  };
  for (const auto& [query, expected] : cases) {
    const std::vector<Suggestion> got = index.Suggest(query, 3);
    ASSERT_FALSE(got.empty()) << query;
    EXPECT_EQ(HeadwordOf(lines[got[0].line]), std::string_view(expected)) << query;
  }
}

// Without pronunciations, ch and chh sound alike; what was typed orders them.
TEST(FirstGuess, TheTypedAspirateOrdersSoundAlikes) {
  const EntryList lines = EntryList::FromLines(std::vector<std::string>{
      "ছাই [  ]  ash",
      "চাই [  ]  want",
      "চল [  ]  movement",
      "ছল [  ]  deceit",
  });
  const SuggestionIndex index = SuggestionIndex::Build(lines);
  for (const auto& [query, expected] :
       {std::pair<const char*, std::string_view>{"chai", "চাই"}, {"chhai", "ছাই"}, {"chhol", "ছল"}, {"chol", "চল"}}) {
    const std::vector<Suggestion> got = index.Suggest(query, 3);
    ASSERT_FALSE(got.empty()) << query;
    EXPECT_EQ(HeadwordOf(lines[got[0].line]), expected) << query;
  }
}

TEST_F(Engine, BadInputGivesNothing) {
  const std::string cases[] = {
      "",
      "   \t ",
      "\xff\xfe",
      "ভা\xe0\xa6",               // a cut sequence
      "\u09bf\u09c7\u09cd",       // only combining marks
      std::string(1 << 20, 'a'),  // 1 MB
      std::string(1 << 20, '\xe0'),
      "\xed\xa0\x80",  // a surrogate
  };
  for (const std::string& q : cases) EXPECT_TRUE(index_.Suggest(q).empty()) << q.substr(0, 20);
  EXPECT_TRUE(index_.Suggest("ভাষা", 0).empty());
  EXPECT_TRUE(SuggestionIndex().Suggest("ভাষা").empty());
  EXPECT_TRUE(SuggestionIndex::Build(EntryList()).Suggest("ভাষা").empty());
}

TEST_F(Engine, StoredTablesGiveTheSameSuggestionsAndBrokenOnesAreRefused) {
  const std::string tables(index_.Tables());
  const LineSource source{lines_.text(), lines_.offsets(), lines_.size()};
  const auto read = SuggestionIndex::FromTables(tables, source, nullptr);
  ASSERT_TRUE(read);
  for (const char* q : {"bhasha", "বইগুলো", "water", "সরকারী", "বাড\u09bcি"}) {
    const auto a = index_.Suggest(q), b = read->Suggest(q);
    ASSERT_EQ(a.size(), b.size()) << q;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].line, b[i].line) << q;
  }
  // Cut short, grown, or made for another number of lines.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{10}, tables.size() / 2, tables.size() - 4})
    EXPECT_FALSE(SuggestionIndex::FromTables(std::string_view(tables).substr(0, cut), source, nullptr)) << cut;
  const LineSource fewer{lines_.text(), lines_.offsets(), lines_.size() - 1};
  EXPECT_FALSE(SuggestionIndex::FromTables(tables, fewer, nullptr));
  // Every single byte of the tables changed: refused, or suggestions
  // without a crash and within the lines.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    std::string broken = tables;
    broken[i] = static_cast<char>(broken[i] ^ 0x5a);
    if (const auto index = SuggestionIndex::FromTables(broken, source, nullptr)) {
      for (const char* q : {"bhasha", "বইগুলো", "water", "সরকারী"})
        for (const Suggestion& s : index->Suggest(q)) EXPECT_LT(s.line, lines_.size());
    }
  }
}

}  // namespace
}  // namespace quillmere::find
