/*
 * Checks validate_brand_book, which returns only the first problem it meets, as a kind and mostly
 * a section name. Each table row takes a fresh copy of a full, valid book, changes it in one or
 * two places and compares the outcome with the expected error, or with none. One table probes each
 * limit from both sides, another breaks two rules at once to fix the order of checks. The rest
 * cover the size limit of the serialized book, the error text and the predicates for identifiers,
 * dates and clock times.
 */
#include "brand/validate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

using brand::BrandBook;
using brand::BrandBookError;
using Kind = BrandBookError::Kind;

// Repeats a whole string, not a byte, so a letter of several bytes stays intact and n counts
// letters.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Shows that limits count characters, not bytes: 600 of these are 1200 bytes and still fit a limit
// of 600.
const std::string kBeh = "\xD8\xA8";  // one Persian letter, two bytes

std::vector<std::string> texts(std::size_t n, const std::string& s = "x") { return std::vector<std::string>(n, s); }

// Turns the result around so that a valid book gives no value and a refused one gives its error.
// Both outcomes can then be compared with a row's expected error in one EXPECT_EQ.
std::optional<BrandBookError> outcome(const BrandBook& book) {
  auto r = brand::validate_brand_book(book);
  if (r) return std::nullopt;
  return r.error();
}

// The change works on the book in place and may touch several fields, which the rows on the order
// of checks rely on.
struct Row {
  const char* name;
  std::function<void(BrandBook&)> change;
  std::optional<BrandBookError> error;  // none: the book stays valid
};

// The name stays empty for the kinds Version and Size, which concern the whole book.
std::optional<BrandBookError> err(Kind kind, std::string_view name = {}) { return BrandBookError{kind, name}; }

// Most limits come as a pair of rows: the last value allowed, which leaves the book valid, and the
// first one refused. A persona of 600 letters passes and 601 fails; 60 entries pass and 61 fail.
// The expected name is the group of checks that failed, not always the field: a bad logo size is
// reported under "grade", and a bad source under "rules".
TEST(ValidateBrandBook, EachCheckAtItsBoundary) {
  const std::vector<Row> rows = {
      {"version 2", [](BrandBook& b) { b.version = 2; }, err(Kind::Version)},
      {"persona of 600 Persian characters", [](BrandBook& b) { b.voice.persona = repeat(kBeh, 600); }, std::nullopt},
      {"persona of 601", [](BrandBook& b) { b.voice.persona = repeat(kBeh, 601); }, err(Kind::Text, "text")},
      {"persona with tab and line feed", [](BrandBook& b) { b.voice.persona = "a\tb\nc"; }, std::nullopt},
      {"persona with carriage return", [](BrandBook& b) { b.voice.persona = "a\rb"; }, err(Kind::Text, "text")},
      {"currency with DEL", [](BrandBook& b) { b.commerce.currency = "a\x7F"; }, err(Kind::Text, "text")},
      {"region not UTF-8", [](BrandBook& b) { b.audience.region = "\xFF"; }, err(Kind::Text, "text")},
      {"60 do entries", [](BrandBook& b) { b.voice.do_ = texts(60); }, std::nullopt},
      {"61 do entries", [](BrandBook& b) { b.voice.do_ = texts(61); }, err(Kind::Count, "do")},
      {"61 cta phrases", [](BrandBook& b) { b.voice.cta_phrases = texts(61); }, err(Kind::Count, "cta")},
      {"segment with a control character", [](BrandBook& b) { b.audience.segments = {"a\x01"}; },
       err(Kind::Text, "segments")},
      {"legal line of 601", [](BrandBook& b) { b.commerce.legal_lines = {repeat("a", 601)}; },
       err(Kind::Text, "legal_lines")},
      {"60 preferred terms", [](BrandBook& b) { b.voice.preferred_terms.assign(60, {"a", "b"}); }, std::nullopt},
      {"61 preferred terms", [](BrandBook& b) { b.voice.preferred_terms.assign(61, {"a", "b"}); },
       err(Kind::Count, "lists")},
      {"41 custom occasions", [](BrandBook& b) { b.occasions.custom.assign(41, {"x", "t", "1403-01-01", 0}); },
       err(Kind::Count, "lists")},
      {"blank preferred word", [](BrandBook& b) { b.voice.preferred_terms = {{" \u00A0", "b"}}; },
       err(Kind::Text, "voice")},
      {"sample of 1201", [](BrandBook& b) { b.voice.sample_captions = {{repeat("a", 1201), "", ""}}; },
       err(Kind::Text, "voice")},
      {"tag with a space", [](BrandBook& b) { b.voice.hashtag_sets = {{"main", {"#a b"}, {}}}; },
       err(Kind::Text, "voice")},
      {"41 tags", [](BrandBook& b) { b.voice.hashtag_sets = {{"main", texts(41, "#a"), {}}}; },
       err(Kind::Text, "voice")},
      {"colour #12ABcd accent", [](BrandBook& b) { b.visual.palette = {{"#12ABcd", "accent"}}; }, std::nullopt},
      {"colour #12ABC", [](BrandBook& b) { b.visual.palette = {{"#12ABC", "accent"}}; }, err(Kind::Value, "visual")},
      {"role Accent", [](BrandBook& b) { b.visual.palette = {{"#12ABcd", "Accent"}}; }, err(Kind::Value, "visual")},
      {"backdrop ids repeated",
       [](BrandBook& b) { b.visual.backdrop_styles.push_back(b.visual.backdrop_styles[0]); },
       err(Kind::Value, "visual")},
      {"nine seeds", [](BrandBook& b) { b.visual.backdrop_styles[0].seeds.assign(9, 1); }, err(Kind::Value, "visual")},
      {"blank backdrop prompt", [](BrandBook& b) { b.visual.backdrop_styles[1].prompt_en = " "; },
       err(Kind::Value, "visual")},
      {"grade -100 and 100", [](BrandBook& b) { b.visual.grade = {-100, 100, 0, 0}; }, std::nullopt},
      {"grade 101", [](BrandBook& b) { b.visual.grade.brightness = 101; }, err(Kind::Value, "grade")},
      {"logo size 0", [](BrandBook& b) { b.visual.logo_min_size_pct = 0; }, err(Kind::Value, "grade")},
      {"logo size unset", [](BrandBook& b) { b.visual.logo_min_size_pct.reset(); }, std::nullopt},
      {"clear space 51", [](BrandBook& b) { b.visual.logo_clear_space_pct = 51; }, err(Kind::Value, "grade")},
      {"digits arabic", [](BrandBook& b) { b.commerce.price_format.digits = "arabic"; },
       err(Kind::Value, "price_format")},
      {"separator of 5", [](BrandBook& b) { b.commerce.price_format.thousands_sep = "....."; },
       err(Kind::Value, "price_format")},
      {"feed time 9:30", [](BrandBook& b) { b.schedule.feed_times = {"9:30"}; }, err(Kind::Value, "schedule")},
      {"story time 24:00", [](BrandBook& b) { b.schedule.story_times = {"24:00"}; }, err(Kind::Value, "schedule")},
      {"times 23:59 and +9:30", [](BrandBook& b) { b.schedule.feed_times = {"23:59", "+9:30"}; }, std::nullopt},
      {"seven feed times", [](BrandBook& b) { b.schedule.feed_times = texts(7, "09:00"); },
       err(Kind::Value, "schedule")},
      {"day off 7", [](BrandBook& b) { b.schedule.days_off = {7}; }, err(Kind::Value, "schedule")},
      {"41 stories a day", [](BrandBook& b) { b.schedule.max_per_day.story = 41; }, err(Kind::Value, "schedule")},
      {"seven phones", [](BrandBook& b) { b.commerce.contact.phones = texts(7, "021"); }, err(Kind::Count, "contact")},
      {"phone with a space", [](BrandBook& b) { b.commerce.contact.phones = {"021 555"}; },
       err(Kind::Value, "contact")},
      {"e-mail without @", [](BrandBook& b) { b.commerce.contact.emails = {"hi.example.com"}; },
       err(Kind::Value, "contact")},
      {"website over http", [](BrandBook& b) { b.commerce.contact.website = "http://example.com"; },
       err(Kind::Value, "contact")},
      {"empty website", [](BrandBook& b) { b.commerce.contact.website.clear(); }, std::nullopt},
      {"address on two lines", [](BrandBook& b) { b.commerce.contact.address = "a\nb"; },
       err(Kind::Value, "contact")},
      {"network in capitals", [](BrandBook& b) { b.commerce.contact.socials = {{"IG", "x"}}; },
       err(Kind::Value, "contact")},
      {"month 13", [](BrandBook& b) { b.occasions.custom[0].date = "1403-13-01"; }, err(Kind::Value, "occasions")},
      {"lead of 121 days", [](BrandBook& b) { b.occasions.custom[0].lead_days = 121; },
       err(Kind::Value, "occasions")},
      {"Persian occasion id", [](BrandBook& b) { b.occasions.disabled = {kBeh}; }, err(Kind::Value, "occasions")},
      {"campaign ending before it starts",
       [](BrandBook& b) {
         // The end is set one day before the start. The row after this one sets both to the same
         // day, which is still a valid campaign, so the end date is inclusive.
         b.campaigns[0].from = "1403-02-01";
         b.campaigns[0].to = "1403-01-31";
       },
       err(Kind::Value, "campaigns")},
      {"campaign of one day", [](BrandBook& b) { b.campaigns[0].to = b.campaigns[0].from; }, std::nullopt},
      {"offer kind percent", [](BrandBook& b) { b.campaigns[0].offer.kind = "percent"; },
       err(Kind::Value, "campaigns")},
      {"scenario id with a slash", [](BrandBook& b) { b.campaigns[1].scenario_ids = {"a/b"}; },
       err(Kind::Value, "campaigns")},
      {"rule sharing a campaign's id", [](BrandBook& b) { b.rules[0].id = b.campaigns[0].id; }, std::nullopt},
      {"rule ids repeated", [](BrandBook& b) { b.rules[1].id = b.rules[0].id; }, err(Kind::Value, "rules")},
      {"rule scope everything", [](BrandBook& b) { b.rules[0].scope = "everything"; }, err(Kind::Value, "rules")},
      {"source origin assistant", [](BrandBook& b) { b.sources[0].origin = "assistant"; }, err(Kind::Value, "rules")},
  };
  for (const Row& row : rows) {
    // A new book for each row keeps one row's change out of the next. The rows that expect no
    // error also depend on the fixture being valid by itself.
    BrandBook book = fixture::full_book();
    row.change(book);
    EXPECT_EQ(outcome(book), row.error) << row.name;
  }
}

// A default book with rules whose compact form is exactly `bytes` long; the last rule's text,
// emoji of four bytes and ASCII letters, takes up the rest.
BrandBook book_of_size(std::size_t bytes) {
  // Starts from a default book, which has to pass the other checks, or the size check would never
  // be reached.
  BrandBook book;
  brand::Rule rule{"", "all", repeat(kBeh, 400), "user", true};
  // Each round adds 800 bytes of text and a short frame, well under 1500, so the loop stops before
  // the target with room left for the last rule. If it overshot, the unsigned subtraction below
  // would wrap round to a huge number.
  while (brand::serialize_brand_book(book).size() + 1500 < bytes) {
    // The current count makes each id new; a repeated id would be refused under "rules" before the
    // size is looked at.
    rule.id = "r" + std::to_string(book.rules.size());
    book.rules.push_back(rule);
  }
  // Added with an empty text first, so that the size measured next already includes its frame and
  // only the text is left to fill.
  book.rules.push_back({"last", "all", "", "user", true});
  const std::size_t rest = bytes - brand::serialize_brand_book(book).size();
  // Neither the emoji nor the letters are escaped in JSON, so each byte of text adds one byte of
  // output. A rest of 1003 gives 250 emoji and 3 letters. Four-byte characters keep the text
  // short: at most 1500 bytes are left, which is no more than 375 emoji and 3 letters, where plain
  // letters could come to well over a thousand.
  book.rules.back().text = repeat("\xF0\x9F\x98\x80", rest / 4) + repeat("a", rest % 4);
  return book;
}

// The limit is 131072 bytes, or 128 * 1024, and that size itself is still allowed. The sizes are
// asserted first, because the outcomes say nothing about the boundary if the builder misses its
// target.
TEST(ValidateBrandBook, SizeOfTheJsonForm) {
  const BrandBook at_limit = book_of_size(131072);
  ASSERT_EQ(brand::serialize_brand_book(at_limit).size(), 131072u);
  EXPECT_EQ(outcome(at_limit), std::nullopt);
  const BrandBook over = book_of_size(131073);
  ASSERT_EQ(brand::serialize_brand_book(over).size(), 131073u);
  EXPECT_EQ(outcome(over), err(Kind::Size));
}

// Each row breaks two or more rules, and the expected error is the one checked first. Moving a
// check in the validator changes which error callers get, and these rows would show it.
TEST(ValidateBrandBook, FirstCheckInOrderWins) {
  const std::vector<Row> rows = {
      {"version before everything",
       [](BrandBook& b) {
         // Both the version and the persona are wrong, yet only the version is reported.
         b.version = 0;
         b.voice.persona = repeat("a", 601);
       },
       err(Kind::Version)},
      {"single texts before lists",
       [](BrandBook& b) {
         b.voice.do_ = texts(61);
         b.voice.persona = repeat(kBeh, 601);
       },
       err(Kind::Text, "text")},
      {"list order: do before segments",
       [](BrandBook& b) {
         // Both lists have 61 entries and would fail alike, so the name in the error shows which
         // was counted first.
         b.audience.segments = texts(61);
         b.voice.do_ = texts(61);
       },
       err(Kind::Count, "do")},
      {"a list's count before its entries",
       [](BrandBook& b) {
         // The first entry holds a control character, which would be a Text error, but the count
         // of 61 is looked at before any entry.
         b.voice.dont = texts(61);
         b.voice.dont[0] = "\x01";
       },
       err(Kind::Count, "dont")},
      {"text lists before list sizes",
       [](BrandBook& b) {
         // Too many preferred terms would give Count "lists", yet the bad category is found
         // sooner: all plain text lists are checked before the sizes of the structured ones.
         b.voice.preferred_terms.assign(61, {"a", "b"});
         b.commerce.categories = {"\x02"};
       },
       err(Kind::Text, "categories")},
      {"voice before visual",
       [](BrandBook& b) {
         // "red" isn't a colour in the # form and the sample caption is blank; the voice section
         // comes first.
         b.visual.palette = {{"red", "primary"}};
         b.voice.sample_captions = {{"", "", ""}};
       },
       err(Kind::Text, "voice")},
      {"schedule before contact counts",
       [](BrandBook& b) {
         // Seven phones are one too many, but the clock times are checked before the contact lists
         // are counted.
         b.commerce.contact.phones = texts(7, "021");
         b.schedule.feed_times = {"9:30"};
       },
       err(Kind::Value, "schedule")},
      {"rules before size",
       [](BrandBook& b) {
         b.rules[0].origin = "model";
         b.commerce.shipping_note = repeat("a", 600);
         // Here and below, 60 entries of 600 letters are the most the list checks allow, so
         // neither list fails by itself. Together they hold 120 * 1200 = 144000 bytes, which is
         // over the size limit of 131072, so the book would be refused for its size if the bad
         // origin weren't found earlier.
         b.voice.dont = texts(60, repeat(kBeh, 600));
         b.voice.do_ = texts(60, repeat(kBeh, 600));
       },
       err(Kind::Value, "rules")},
  };
  for (const Row& row : rows) {
    BrandBook book = fixture::full_book();
    row.change(book);
    EXPECT_EQ(outcome(book), row.error) << row.name;
  }
}

// An empty name leaves out the brackets altogether; otherwise the name follows in quotes. The
// extra parentheses around each error are needed because the macro would take the comma inside the
// braces as the end of its argument.
TEST(ValidateBrandBook, ErrorTextForLogs) {
  EXPECT_EQ((BrandBookError{Kind::Version, {}}.text()), "Version");
  EXPECT_EQ((BrandBookError{Kind::Size, {}}.text()), "Size");
  EXPECT_EQ((BrandBookError{Kind::Text, "voice"}.text()), "Text(\"voice\")");
  EXPECT_EQ((BrandBookError{Kind::Count, "lists"}.text()), "Count(\"lists\")");
  EXPECT_EQ((BrandBookError{Kind::Value, "rules"}.text()), "Value(\"rules\")");
}

// Each string goes through all three predicates, so a row also shows what a string isn't:
// "1403-01-15" is a date and an identifier, "09:30" a time and an identifier. Years below 1300 and
// above 2200 are refused, which leaves room for both the Persian and the Gregorian calendar. A day
// isn't checked against the length of its month, so "1403-02-31" counts as a date. A clock time
// must be five characters long, which is why "9:30" fails.
TEST(ValidateBrandBook, IdentifiersDatesAndClockTimes) {
  // Exactly the longest identifier allowed; the table adds one letter to get the first that is too
  // long.
  const std::string id80 = repeat("a", 80);
  struct Case {
    std::string s;
    bool identifier, date, time;
  } cases[] = {
      {"", false, false, false},
      {id80, true, false, false},
      {id80 + "b", false, false, false},
      {"Az09-.:_", true, false, false},
      {"a b", false, false, false},
      {"a#b", false, false, false},
      {kBeh, false, false, false},
      {"1403-01-15", true, true, false},
      {"2025-03-21", true, true, false},
      {"1299-01-01", true, false, false},
      {"2201-01-01", true, false, false},
      {"1403-00-10", true, false, false},
      {"1403-02-31", true, true, false},
      {"1403-1-015", true, true, false},
      {"1403/01/15", false, false, false},
      {"1403-01-1a", true, false, false},
      {"+403-01-15", false, false, false},
      {"09:30", true, false, true},
      {"23:59", true, false, true},
      {"00:00", true, false, true},
      {"24:00", true, false, false},
      {"12:60", true, false, false},
      {"9:30", true, false, false},
      {"+9:30", false, false, true},
      {"9:+30", false, false, true},
      {"09.30", true, false, false},
      {"0:930", true, false, false},
      {":0930", true, false, false},
      {"+:300", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brand::is_identifier(c.s), c.identifier) << c.s;
    EXPECT_EQ(brand::is_date(c.s), c.date) << c.s;
    EXPECT_EQ(brand::is_clock_time(c.s), c.time) << c.s;
  }
}

// Each function takes two lists and is true as soon as either has a bad entry. The bad entry is
// placed once in the first list and once in the second for clock times, so skipping one list would
// show. Empty lists have nothing bad in them.
TEST(ValidateBrandBook, ListPairChecks) {
  using L = std::vector<std::string>;
  EXPECT_FALSE(brand::has_bad_identifier(L{}, L{}));
  EXPECT_FALSE(brand::has_bad_identifier(L{"a", "b.c"}, L{}));
  EXPECT_TRUE(brand::has_bad_identifier(L{"a"}, L{"ok", "not ok"}));
  EXPECT_FALSE(brand::has_bad_clock_time(L{}, L{"09:30", "23:59"}));
  EXPECT_TRUE(brand::has_bad_clock_time(L{"09:30"}, L{"9:30"}));
  EXPECT_TRUE(brand::has_bad_clock_time(L{"24:00"}, L{}));
}

}  // namespace
