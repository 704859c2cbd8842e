/*
 * Checks how free text becomes search terms and then full-text match queries. Text is first
 * normalized so that Arabic and Persian spellings of a letter or digit agree, then split into
 * terms without stop words, optionally stemmed, and finally quoted into a query. The tests follow
 * these stages in order, mostly with tables of named cases, and the last one joins the stages on
 * input full of query syntax.
 */
#include "workspace/memory_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Terms = std::vector<std::string>;

// Persian words used below, spelled with their code points.
const std::string kKetab = "\u06A9\u062A\u0627\u0628";           // book (with keheh)
// It looks like the word above but differs in its first code point, so the two match only after
// folding.
const std::string kKetabArabic = "\u0643\u062A\u0627\u0628";     // the same word with the Arabic kaf
const std::string kMi = "\u0645\u06CC";                          // the verb prefix
const std::string kRavam = "\u0631\u0648\u0645";                 // "I go" without the prefix
const std::string kZwnj = "\u200C";

// Folding maps letter variants and both sets of digits to one form each, but leaves Latin case,
// vowel marks and other scripts as they are. The zero-width non-joiner turns into a space, which
// later splits the word there.
TEST(MemoryText, NormalizeFoldsArabicFormsDigitsAndZwnj) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"alef forms", "\u0622\u0623\u0625\u0627", "\u0627\u0627\u0627\u0627"},
      {"teh marbuta", "\u0629", "\u0647"},
      {"kaf", kKetabArabic, kKetab},
      {"yeh forms", "\u0649\u064A\u06CC", "\u06CC\u06CC\u06CC"},
      {"arabic-indic digits", "\u0660\u0661\u0669", "019"},
      {"persian digits", "\u06F0\u06F5\u06F9", "059"},
      {"zwnj becomes a space", kMi + kZwnj + kRavam, kMi + " " + kRavam},
      {"no case folding", "The CAT", "The CAT"},
      {"harakat stay", "\u0643\u064E", "\u06A9\u064E"},
      {"other scripts untouched", "caf\u00E9 \xF0\x9F\x98\x80", "caf\u00E9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workspace::normalize_search_text(c.in), c.out);
  }
}

TEST(MemoryText, SearchTermsSplitFilterAndKeepOrder) {
  struct Case {
    const char* name;
    std::string in;
    Terms out;
  } cases[] = {
      {"empty", "", {}},
      {"english stop words are case-sensitive", "The cat and the dog", {"The", "cat", "dog"}},
      {"one-letter pieces dropped", "a b c", {}},
      {"stop words only", "this is not for you", {"is"}},
      {"repeats kept", "cat cat", {"cat", "cat"}},
      {"punctuation splits", "hello,world!foo-bar_baz", {"hello", "world", "foo", "bar", "baz"}},
      {"persian digits", "\u06F1\u06F2", {"12"}},
      {"arabic-indic digits", "\u0661\u0662", {"12"}},
      {"zwnj splits a word", kMi + kZwnj + kRavam, {kMi, kRavam}},
      {"arabic kaf folds", kKetabArabic, {kKetab}},
      {"persian stop words", "\u0627\u06CC\u0646 " + kKetab + " \u0627\u0633\u062A", {kKetab}},
      {"stop word reached through folding", "\u0643\u0647 " + kKetab, {kKetab}},
      {"harakat stay inside the term", "\u0643\u064E\u062A\u064E\u0628", {"\u06A9\u064E\u062A\u064E\u0628"}},
      {"arabic comma splits", kKetab + "\u060C" + kKetab, {kKetab, kKetab}},
      {"numeric other counts", "x\u00B2 \u2160\u2161", {"x\u00B2", "\u2160\u2161"}},
      {"combining accent is no letter", "cafe\u0301s", {"cafe"}},
      {"emoji splits", "ab\xF0\x9F\x98\x80" "cd", {"ab", "cd"}},
      {"ill-formed bytes split", "ab\xFF" "cd", {"ab", "cd"}},
      {"tab and newline", "one\ttwo\nthree", {"one", "two", "three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workspace::search_terms(c.in), c.out);
  }
}

TEST(MemoryText, StemmingRemovesOneSuffixWhenMoreThanTwoCharactersRemain) {
  // The endings overlap: the second is the first plus one letter, and the fourth begins with the
  // third, so the longer form has to be recognized as a whole.
  const std::string ha = "\u0647\u0627", hay = "\u0647\u0627\u06CC", tar = "\u062A\u0631",
                    tarin = "\u062A\u0631\u06CC\u0646";
  const std::string bozorg = "\u0628\u0632\u0631\u06AF", bad = "\u0628\u062F", dah = "\u062F";
  // The limit counts characters, not bytes: a two-letter Persian stem already takes four bytes in
  // UTF-8 and must still keep its suffix. Five characters minus a two-letter suffix leave three,
  // which is enough.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plural", kKetab + ha, kKetab},
      {"plural with yeh", kKetab + hay, kKetab},
      {"superlative", bozorg + tarin, bozorg},
      {"comparative", bozorg + tar, bozorg},
      {"three characters keep the plural", dah + ha, dah + ha},
      {"four characters keep the plural", bad + ha, bad + ha},
      {"five characters lose it", "\u0633\u06AF\u06A9" + ha, "\u0633\u06AF\u06A9"},
      {"superlative leaving two stays whole", bad + tarin, bad + tarin},
      {"only one suffix goes", kKetab + ha + ha, kKetab + ha},
      {"latin untouched", "books", "books"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workspace::stem_search_term(c.in), c.out);
  }
  EXPECT_EQ(workspace::brand_search_terms(kKetab + hay + " " + bozorg + tarin + " cats"),
            (Terms{kKetab, bozorg, "cats"}));
  // The flag turns stemming on. In both forms the stop word "and" is dropped and repeated terms
  // are kept.
  EXPECT_EQ(workspace::joined_search_terms(kKetab + ha + " and " + kKetab, true), kKetab + " " + kKetab);
  EXPECT_EQ(workspace::joined_search_terms(kKetab + ha + " and " + kKetab, false),
            kKetab + ha + " " + kKetab);
  // The single letter and the stop word both drop out, so the result is an empty string.
  EXPECT_EQ(workspace::joined_search_terms("a the", true), "");
}

TEST(MemoryText, MatchQueriesQuoteEveryTerm) {
  EXPECT_EQ(workspace::brand_memory_match_query({}), "");
  // A quote inside a term is removed, so it cannot end the quoted string early. The brand query
  // adds a star for prefix matching; the other query matches whole terms.
  EXPECT_EQ(workspace::brand_memory_match_query({"ab", "c\"d"}), "\"ab\"* OR \"cd\"*");
  EXPECT_EQ(workspace::fix_memory_match_query({"ab", "c\"d"}), "\"ab\" OR \"cd\"");
  // Outside text goes through the tokenizer first, so FTS5 operators never survive as syntax.
  const auto q = workspace::brand_memory_match_query(workspace::brand_search_terms("NEAR(a b) OR text:* \"x\" ^y"));
  // The one-letter pieces a, b, x and y are dropped. NEAR and OR remain as terms, but inside
  // quotes FTS5 reads them as plain words.
  EXPECT_EQ(q, "\"NEAR\"* OR \"OR\"* OR \"text\"*");
}

}  // namespace
