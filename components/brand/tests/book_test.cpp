/*
 * Tests reading, writing and validating a brand book. The expected JSON and error messages are
 * compared in full, so a change in member order, default values or wording fails here. Books are
 * read both straight from text and through a parsed JSON tree, and the two routes are held to the
 * same results.
 */
#include "brand/book.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "brand/validate.hpp"
#include "fixture.hpp"

namespace {

// Adjacent literals join into one string without line breaks. The order of the members is part of
// the expectation, because the tests compare text and not parsed JSON.
constexpr const char* kDefaultBookJson =
    R"({"version":1,"voice":{"persona":"","do":[],"dont":[],"preferred_terms":[],"sample_captions":[],)"
    R"("hashtag_sets":[],"cta_phrases":[],"emoji":null,"length":null,"address_form":null},"visual":{"palette":[],)"
    R"("backdrop_styles":[],"disliked":[],"lighting":"","composition":"","grade":{"warmth":0,"contrast":0,)"
    R"("saturation":0,"brightness":0},"logo_min_size_pct":null,"logo_clear_space_pct":null},"commerce":{)"
    R"("currency":"","price_format":{"digits":"","thousands_sep":"","suffix_fa":""},"show_prices":null,)"
    R"("discount_rules":[],"legal_lines":[],"contact_lines":[],"contact":{"phones":[],"emails":[],"address":"",)"
    R"("website":"","hours":"","socials":[]},"categories":[],"shipping_note":""},"audience":{"summary":"",)"
    R"("segments":[],"region":""},"schedule":{"feed_times":[],"story_times":[],"days_off":[],"max_per_day":{)"
    R"("feed":0,"story":0}},"occasions":{"enabled":[],"disabled":[],"custom":[]},"campaigns":[],"rules":[],)"
    R"("sources":[]})";

// The error message of reading `text` as a book (its position is the record engine's business);
// empty when it reads.
std::string read_error(const std::string& text) {
  // An empty result means success, so a refusal case whose text is accepted fails with an empty
  // string against the expected message.
  auto book = brand::parse_brand_book(text);
  return book ? std::string() : book.error().message();
}

// Both writers must give the same bytes, and the default book must also pass validation, so empty
// fields have to be legal there.
TEST(BrandBook, DefaultBookIsOneLineWithEveryMember) {
  EXPECT_EQ(brand::serialize_brand_book(brand::default_brand_book()), kDefaultBookJson);
  EXPECT_EQ(brand::brand_book_to_json(brand::default_brand_book()), kDefaultBookJson);
  EXPECT_TRUE(brand::validate_brand_book(brand::default_brand_book()));
}

// Besides the object form, a struct may be written as an array of its members in order, with
// version first. "[1]" leaves the other nine to their defaults. Member order in an object does not
// matter, and white space around the value is accepted.
TEST(BrandBook, ShortFormsReadAsTheDefaultBook) {
  for (const char* text : {R"({"version":1})", "[1]", " [1,{},{},{},{},{},{},[],[],[]] \n", R"({"rules":[],"version":1})",
                           kDefaultBookJson}) {
    auto book = brand::parse_brand_book(text);
    ASSERT_TRUE(book) << text << ": " << book.error().text();
    EXPECT_EQ(*book, brand::default_brand_book()) << text;
  }
}

// Each row holds one fault and its exact message. The reader checks structure, types and integer
// ranges, not meaning: the campaign row with dates "a" and "b" is refused for its missing kind,
// since date checks belong to validate_brand_book. The version row with 256 fails because the
// number does not fit a u8.
TEST(BrandBook, Refusals) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"{}", "missing field `version`"},
      {"[]", "invalid length 0, expected struct BrandBook with 10 elements"},
      {R"({"version":1,"tone":{}})",
       "unknown field `tone`, expected one of `version`, `voice`, `visual`, `commerce`, `audience`, `schedule`, "
       "`occasions`, `campaigns`, `rules`, `sources`"},
      {R"({"version":1,"voice":null})", "invalid type: null, expected struct Voice"},
      {R"({"version":1,"campaigns":null})", "invalid type: null, expected a sequence"},
      {R"({"version":1,"campaigns":{}})", "invalid type: map, expected a sequence"},
      {"[1,{},{},{},{},{},{},[],[],[],[]]", "trailing characters"},
      {R"({"version":1,"version":1})", "duplicate field `version`"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"version":1} x)", "trailing characters"},
      // Sections and entries.
      {R"({"version":1,"voice":{"emoji":"None"}})",
       "unknown variant `None`, expected one of `none`, `few`, `many`"},
      {R"({"version":1,"voice":{"persona":null}})", "invalid type: null, expected a string"},
      {R"({"version":1,"voice":{"preferred_terms":[{"use":"a"}]}})", "missing field `instead_of`"},
      {R"({"version":1,"voice":{"sample_captions":[{"text":"a","likes":3}]}})",
       "unknown field `likes`, expected one of `text`, `network`, `format`"},
      {R"({"version":1,"visual":{"grade":{"warmth":128}}})",
       "invalid value: integer `128`, expected i8"},
      {R"({"version":1,"visual":{"backdrop_styles":[{"id":"a","title_fa":"b","prompt_en":"c","seeds":[-1]}]}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version":1,"commerce":{"discount_rules":[{"kind":"gift"}]}})",
       "invalid type: map, expected a string"},
      {R"({"version":1,"commerce":{"contact":{"socials":[["instagram"]]}}})",
       "invalid length 1, expected struct SocialHandle with 2 elements"},
      {R"({"version":1,"schedule":{"max_per_day":{"feed":3,"reel":1}}})",
       "unknown field `reel`, expected `feed` or `story`"},
      {R"({"version":1,"occasions":{"custom":[{"id":"a1","date":"2025-03-20"}]}})",
       "missing field `title_fa`"},
      {R"({"version":1,"campaigns":[{"id":"c","title":"t","from":"a","to":"b","offer":{}}]})",
       "missing field `kind`"},
      {R"({"version":1,"rules":[["r1","caption","x","user"]]})",
       "invalid length 4, expected struct Rule with 5 elements"},
      {R"({"version":1,"rules":[{"id":"r1","scope":"all","text":"x","origin":"user"}]})",
       "missing field `enabled`"},
      {R"({"version":1,"sources":[{"section":"voice"}]})", "missing field `origin`"},
  };
  // The input is printed on failure, as the rows share this one line and could not be told apart
  // otherwise.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// The campaign is given as an array of four members, so offer and goal are filled in by default.
// This is allowed for a missing offer, while an offer that is present must name its kind.
TEST(BrandBook, AbsentMembersTakeTheirDefaults) {
  auto book = brand::parse_brand_book(
      R"({"version":1,"voice":{"emoji":"none"},"campaigns":[["c1","Spring","2025-03-01","2025-03-31"]]})");
  ASSERT_TRUE(book) << book.error().text();
  // The chosen "none" differs from an unset choice.
  EXPECT_EQ(book->voice.emoji, brand::Emoji::None);
  // An absent choice stays unset instead of becoming the first enum value.
  EXPECT_FALSE(book->voice.length.has_value());
  // A fatal check, because the lines below index the first campaign.
  ASSERT_EQ(book->campaigns.size(), 1u);
  EXPECT_EQ(book->campaigns[0].offer, brand::Offer{});
  EXPECT_TRUE(book->campaigns[0].goal.empty());
}

// Every emoji setting is written by its name, an unset one as null, and reads back as itself:
// "none" (no emoji wanted) never turns into an unset setting.
TEST(BrandBook, EmojiSettingsAreWrittenApart) {
  // The unset row is the one that would break if an empty optional and Emoji::None were written
  // alike.
  const std::pair<std::optional<brand::Emoji>, std::string> rows[] = {
      {std::nullopt, R"("emoji":null)"},
      {brand::Emoji::None, R"("emoji":"none")"},
      {brand::Emoji::Few, R"("emoji":"few")"},
      {brand::Emoji::Many, R"("emoji":"many")"},
  };
  for (const auto& [emoji, written] : rows) {
    brand::BrandBook book = brand::default_brand_book();
    book.voice.emoji = emoji;
    const std::string text = brand::serialize_brand_book(book);
    // The neighbouring members are part of the search text, so this also fixes where emoji stands
    // and that length remains null.
    EXPECT_NE(text.find(R"("cta_phrases":[],)" + written + R"(,"length":null)"), std::string::npos) << text;
    EXPECT_EQ(brand::brand_book_to_json(book), text);
    auto back = brand::parse_brand_book(text);
    // Stops before the dereference below when reading failed.
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->voice.emoji, emoji) << written;
  }
}

// Starts from a book that passes validation, then requires the same book back from text and from a
// JSON tree. The single values checked first make sure the fixture still holds the edge cases this
// test is meant to cover.
TEST(BrandBook, FullBookSurvivesWriteAndReadBothWays) {
  const brand::BrandBook book = fixture::full_book();
  ASSERT_TRUE(brand::validate_brand_book(book));
  // The largest unsigned 64-bit value, 2^64 - 1. It would be changed by a detour through a double
  // or a signed integer, so it shows that seeds stay exact.
  EXPECT_EQ(book.visual.backdrop_styles[0].seeds[0], 18446744073709551615ull);
  EXPECT_EQ(book.voice.length, brand::Length::Short);
  // The outer parentheses keep the comma within the braces from splitting the macro's arguments.
  EXPECT_EQ(book.schedule.max_per_day, (brand::MaxPerDay{2, 5}));

  const std::string text = brand::serialize_brand_book(book);
  // JSON writes a line feed inside a string as an escape, so a raw one could come only from
  // formatting between members.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"("seeds":[18446744073709551615,7])"), std::string::npos);
  // Contrast sits at -100, the lowest grade that validation accepts, and must be written with its
  // sign.
  EXPECT_NE(text.find(R"("grade":{"warmth":10,"contrast":-100,"saturation":5,"brightness":0})"), std::string::npos);
  EXPECT_NE(text.find(R"("logo_min_size_pct":8,"logo_clear_space_pct":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("length":"short")"), std::string::npos);
  EXPECT_NE(text.find("\"currency\":\"\xD8\xAA\xD9\x88\xD9\x85\xD8\xA7\xD9\x86\""), std::string::npos);

  auto from_text = brand::parse_brand_book(text);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, book);
  // The second route: the text becomes a generic tree first and the book is built from that, so
  // large numbers must survive the tree as well.
  auto tree = pjson::parse_value(text);
  ASSERT_TRUE(tree);
  auto from_value = pjson::from_value<brand::BrandBook>(*tree);
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, book);
  // Writing the book again must give identical bytes, which catches differences that the equality
  // operator might not compare.
  EXPECT_EQ(brand::serialize_brand_book(*from_value), text);
}

// The same input appears in the refusals above, so both readers are held to one message for it.
TEST(BrandBook, ValueReaderMatchesTheTextReaderOnRefusals) {
  auto tree = pjson::parse_value(R"({"version":1,"voice":null})");
  ASSERT_TRUE(tree);
  auto book = pjson::from_value<brand::BrandBook>(*tree);
  ASSERT_FALSE(book);
  // The whole text() is compared, which here holds the message and nothing else.
  EXPECT_EQ(book.error().text(), "invalid type: null, expected struct Voice");
}

TEST(BrandBook, ContactIsEmpty) {
  brand::Contact c;
  EXPECT_TRUE(brand::contact_is_empty(c));
  // One filled field is enough to make a contact count as non-empty.
  c.hours = "9-5";
  EXPECT_FALSE(brand::contact_is_empty(c));
  // Clears the hours again, so that the social handle alone decides the last check.
  c = {};
  c.socials.push_back({"instagram", "x"});
  EXPECT_FALSE(brand::contact_is_empty(c));
}

}  // namespace
