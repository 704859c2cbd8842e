/*
 * Checks the text helpers that compare captions with a brand book. Folding brings different
 * spellings of a word to one form, number extraction turns digits of several scripts into plain
 * ASCII strings, and check_brand_text reports terms, emoji, prices and numbers that go against the
 * book. Most tests are tables of input and expected output; one walks through all of Unicode and
 * takes ICU as the reference. The last test covers number extraction that keeps hashtags.
 */
#include "brand/text.hpp"

#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "fixture.hpp"

namespace {

using Strings = std::vector<std::string>;

// Persian words spelled with their code points.
const std::string kMoshtari = "\u0645\u0634\u062A\u0631\u06CC";            // customer, Persian yeh
// Differs from the word above in its last code point only, U+064A instead of U+06CC. The two look
// much alike in an editor, which is why these words are written as escapes.
const std::string kMoshtariArabic = "\u0645\u0634\u062A\u0631\u064A";      // the same with Arabic yeh
const std::string kKetab = "\u06A9\u062A\u0627\u0628";                     // book, keheh
const std::string kKetabArabic = "\u0643\u062A\u0627\u0628";               // book, Arabic kaf
// Folding drops the joiner, so this word and the next must count as the same word.
const std::string kMiravam = "\u0645\u06CC\u200C\u0631\u0648\u0645";       // "I go" with a ZWNJ
const std::string kMiravamJoined = "\u0645\u06CC\u0631\u0648\u0645";       // the same without it
const std::string kToman = "\u062A\u0648\u0645\u0627\u0646";

// The expected side shows which form wins: Arabic kaf and yeh become the Persian letters, not the
// reverse. Lower-casing takes one character at a time, so a capital sigma at the end of a word
// still becomes the ordinary small sigma. Digits are left alone here; to_ascii_digits converts
// them.
TEST(BrandText, FoldForMatch) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"zero-width non-joiner dropped", kMiravam, kMiravamJoined},
      {"other zero-width characters dropped", "a\u200Bb\u200Dc\uFEFF", "abc"},
      {"Arabic kaf and yeh", kKetabArabic + " " + kMoshtariArabic, kKetab + " " + kMoshtari},
      {"alef maksura", "\u0649", "\u06CC"},
      {"teh marbuta", "\u0629", "\u0647"},
      {"heh with yeh above and hamza stay", "\u06C0\u0623", "\u06C0\u0623"},
      {"Latin capitals", "Nan TAZE", "nan taze"},
      {"full mapping of dotted capital I", "\u0130", "i\u0307"},
      {"no final-sigma context", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},
      {"digits, punctuation and space stay", "\u06F1\u0661 1, \t.", "\u06F1\u0661 1, \t."},
      {"ill-formed bytes read lossily", "A\xFF", "a\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::fold_for_match(c.in), c.out) << c.name;
}

TEST(BrandText, FoldLowersEachCharacterByItsFullMapping) {
  // Every scalar folds as ICU's full lower-case mapping of that character alone.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates aren't characters on their own and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // These eight are the exceptions to plain lower-casing: four zero-width characters are dropped
    // and four Arabic letters are replaced. The table above covers them.
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF || c == 0x0649 || c == 0x064A || c == 0x0629 ||
        c == 0x0643)
      continue;
    std::string in;
    core::append_utf8(in, c);
    // A character takes one or two UTF-16 units, so two are enough for the source. The target is
    // larger because a full mapping can grow: U+0130 becomes two characters.
    UChar src[2], dst[8];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
    UErrorCode status = U_ZERO_ERROR;
    const int32_t m = u_strToLower(dst, 8, src, n, "", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string expected;
    // Converts back to UTF-8 one character at a time; the macro moves i by one or two units, so
    // the loop header has no step.
    for (int32_t i = 0; i < m;) {
      UChar32 x;
      U16_NEXT_UNSAFE(dst, i, x);
      core::append_utf8(expected, static_cast<char32_t>(x));
    }
    // Stops at the first mismatch, which avoids a flood of failures from over a million
    // characters, and prints the code point in hex.
    ASSERT_EQ(brand::fold_for_match(in), expected) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(BrandText, DigitsHashtagsAndNumbers) {
  EXPECT_EQ(brand::to_ascii_digits("a\u06F1\u06F2\u0663 4\u0669"), "a123 49");
  // A word starting with # goes as a whole, even when only a joiner follows the sign. Each run of
  // white space left between words becomes one space, and none stays at the ends.
  EXPECT_EQ(brand::drop_hashtag_words("  new #sale\tbread\n#\u200C #x  today "), "new bread today");
  EXPECT_EQ(brand::drop_hashtag_words(""), "");
  // Hashtag words go first, then runs of digits are collected and runs of a single digit dropped.
  // A comma, point or Arabic separator between two digits joins them, so 12.5 gives 125, while a
  // hyphen splits 021-555 in two. A separator without a digit on both sides ends the number or is
  // skipped.
  struct Case {
    std::string in;
    Strings out;
  } cases[] = {
      {"1,250,000", {"1250000"}},
      {"\u06F1\u066C\u06F2\u06F5\u06F0\u066C\u06F0\u06F0\u06F0", {"1250000"}},
      {"12.5", {"125"}},
      {"1\u060C500", {"1500"}},
      {"7", {}},
      {"021-555", {"021", "555"}},
      {"12, 5 and 30,", {"12", "30"}},
      {",40", {"40"}},
      {"#sale2024 costs 50", {"50"}},
      {"a9b 10x\u0661\u0662", {"10", "12"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::normalize_for_match(c.in), c.out) << c.in;
}

TEST(BrandText, TypicalLengthAndWordSimilarity) {
  EXPECT_EQ(brand::typical_length({95, 130, 142}), 130u);
  // The middle length is rounded down to a multiple of ten: 95, 137 and 210 give 137, hence 130.
  // The input needn't be sorted.
  EXPECT_EQ(brand::typical_length({210, 95, 137}), 130u);
  EXPECT_EQ(brand::typical_length({7}), 10u);
  // The middle value 6 would round down to 0, so 10 is the least result; an empty list gives it
  // too.
  EXPECT_EQ(brand::typical_length({4, 6, 8}), 10u);
  // With an even count the upper of the two middle values is taken.
  EXPECT_EQ(brand::typical_length({10, 20, 30, 40}), 30u);
  EXPECT_EQ(brand::typical_length({}), 10u);

  EXPECT_EQ(brand::word_similarity("", ""), 0.0);
  // Punctuation alone leaves no words, and the result is then 0 instead of a division by zero.
  EXPECT_EQ(brand::word_similarity("words", "!!"), 0.0);
  EXPECT_EQ(brand::word_similarity("fresh bread, warm", "fresh bread, warm"), 1.0);
  // Shared words over all distinct words: b and c are shared, a, b, c and d exist, so 2 / 4 = 0.5.
  // The hyphen separates words and case doesn't matter.
  EXPECT_EQ(brand::word_similarity("a b c", "C-b d"), 0.5);
  EXPECT_EQ(brand::word_similarity(kMiravam + " " + kKetabArabic, kMiravamJoined + " " + kKetab), 1.0);
  // Only the first 400 words of each text take part.
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "w" + std::to_string(i) + " ";
  // The trailing space in long_text makes "extra" word 401, which is past the limit, so both texts
  // count as equal.
  EXPECT_EQ(brand::word_similarity(long_text + "extra", long_text), 1.0);
}

// Without a key the params stay empty, and a value passed alone is ignored.
brand::TextIssue issue(std::string code, std::string key = {}, std::string value = {}) {
  brand::TextIssue i{std::move(code), {}};
  if (!key.empty()) i.params[key] = std::move(value);
  return i;
}

// Issues are compared as whole lists, so their order and repeats count. A number is known if it
// occurs in the facts or in the book's contact data, and facts are free text that goes through the
// same extraction: "was 1,250,000" covers the Persian digits for 1250000. Numbers compare as
// strings, so 0250 isn't covered by 250.
TEST(BrandText, CheckBrandText) {
  using brand::TextIssue;
  brand::BrandBook terms;
  // The second word of each pair is the one searched for and reported, trimmed but with its
  // capitals kept. The third pair holds only spaces and a joiner, so nothing is left after
  // folding; it must be ignored, or it would be found in any text.
  terms.voice.preferred_terms = {{"x", " " + kMoshtari + " "}, {"fresh", "Cheap"}, {"y", " \u200C "}};
  brand::BrandBook no_emoji;
  no_emoji.voice.emoji = brand::Emoji::None;
  brand::BrandBook few_emoji;
  few_emoji.voice.emoji = brand::Emoji::Few;
  brand::BrandBook no_prices;
  no_prices.commerce.show_prices = brand::ShowPrices::Never;
  // The suffix counts as a currency word along with the built-in ones, after trimming and without
  // regard to case. A price needs both a number and such a word.
  no_prices.commerce.price_format.suffix_fa = " Toman ";
  const brand::BrandBook full = fixture::full_book();
  struct Case {
    const char* name;
    // A reference, so the books above must outlive the table.
    const brand::BrandBook& book;
    std::string text;
    Strings facts;
    std::vector<TextIssue> issues;
  } cases[] = {
      {"nothing to find", full, "Fresh bread, warm from the oven.", {}, {}},
      {"Arabic yeh finds the Persian term", terms, "\u0627\u06CC\u0646 " + kMoshtariArabic + "\u0647\u0627", {},
       {issue("caption.preferred_term", "term", kMoshtari)}},
      {"capitals, once however often", terms, "CHEAP and cheap", {}, {issue("caption.preferred_term", "term", "Cheap")}},
      {"emoji where none is wanted", no_emoji, "star \u2B50 and \U0001F600", {},
       {issue("caption.emoji_rule", "rule", "none")}},
      {"emoji with few wanted", few_emoji, "star \u2B50", {}, {}},
      {"price with the currency word", no_prices, "only 250 " + kToman, {"250"},
       {issue("caption.price_hidden", "rule", "never")}},
      {"price with the suffix", no_prices, "only 250 TOMAN", {"250"}, {issue("caption.price_hidden", "rule", "never")}},
      {"currency word without a number", no_prices, "cheap in " + kToman, {}, {}},
      {"number without a currency word", no_prices, "only 250", {"250"}, {}},
      {"a hashtag's number counts for prices only", no_prices, "#sale2024 $", {},
       {issue("caption.price_hidden", "rule", "never")}},
      {"fact makes a number known", full, "\u06F1\u06F2\u06F5\u06F0\u06F0\u06F0\u06F0 only", {"was 1,250,000"}, {}},
      {"contact and phone numbers are known", full, "call 021 or 982155550000, 555", {},
       {issue("caption.unverified_number", "number", "555")}},
      {"repeats give repeats", full, "33 and 33", {},
       {issue("caption.unverified_number", "number", "33"), issue("caption.unverified_number", "number", "33")}},
      {"digits compare as texts", full, "0250", {"250"}, {issue("caption.unverified_number", "number", "0250")}},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::check_brand_text(c.book, c.text, c.facts), c.issues) << c.name;

  brand::BrandBook all = no_prices;
  all.voice = terms.voice;
  // Must follow the line above, which replaces the whole voice section and its emoji setting.
  all.voice.emoji = brand::Emoji::None;
  // One text breaks all four rules, which fixes the order of the report: terms, emoji, price, then
  // numbers.
  EXPECT_EQ(brand::check_brand_text(all, "cheap \U0001F600 99 $", {}),
            (std::vector<TextIssue>{issue("caption.preferred_term", "term", "Cheap"),
                                    issue("caption.emoji_rule", "rule", "none"),
                                    issue("caption.price_hidden", "rule", "never"),
                                    issue("caption.unverified_number", "number", "99")}));
}

TEST(BrandText, IssueJsonWritesCodeThenParamsInKeyOrder) {
  // The params are given with limit first but written with length first, so the output doesn't
  // depend on the order in which they were added.
  brand::TextIssue i{"caption.too_long", {{"limit", "2200"}, {"length", "2201"}}};
  EXPECT_EQ(pjson::to_text(i), R"({"code":"caption.too_long","params":{"length":"2201","limit":"2200"}})");
  EXPECT_EQ(pjson::to_text(issue("caption.policy_unknown")), R"({"code":"caption.policy_unknown","params":{}})");
}

}  // namespace

// Follows the joining and single-digit rules of normalize_for_match but keeps hashtag words:
// "#sale2026 and 2026" gives 2026 twice, where the other function would give it once.
TEST(BrandText, TextNumbersKeepHashtagsOrderAndRepeats) {
  struct Case {
    const char* name;
    std::string in;
    Strings out;
  } cases[] = {
      {"grouped ASCII", "1,250,000 tomans", {"1250000"}},
      {"Persian digits with Arabic thousands sign", "\u06F1\u066C\u06F2\u06F5\u06F0\u066C\u06F0\u06F0\u06F0", {"1250000"}},
      {"Arabic-Indic digits and Arabic comma", "\u0661\u0662\u060C\u0663\u0664", {"1234"}},
      {"decimal point joins", "12.5", {"125"}},
      {"one digit dropped", "3 and 7", {}},
      {"separator before a space ends", "20, 30.", {"20", "30"}},
      {"hashtags count", "#sale2026 and 2026", {"2026", "2026"}},
      {"white space runs", "10\t\n  20", {"10", "20"}},
      {"leading separator", ",50", {"50"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::text_numbers(c.in), c.out) << c.name;
}
