/*
 * Checks how a BrandBook becomes the text block put into a prompt. render_brand_instructions picks
 * lines by purpose, rules by purpose and format, and stops at a character budget. The constants
 * hold the lines expected from the fixture book, one block per group, and the golden test joins
 * them in order for each purpose; the later tests use small books to show single limits, and the
 * helpers that tidy and quote text are also called directly.
 */
#include "brand/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "fixture.hpp"

namespace {

using brand::PromptPurpose;

// The persona's line break and outer spaces are gone, and the blank second item of "do" leaves no
// empty quotes behind.
const std::string kVoice =
    "who the brand is: «A warm family bakery in Shiraz»\n"
    "always: «short sentences»\n"
    "never: «prices in titles»\n"
    "preferred words: say «نان تازه» instead of «نان ماشینی»\n"
    "emoji: a few\n"
    "length: short\n"
    "address the reader: in a friendly way\n";
// Contact details follow a fixed order: contact lines, phones, emails, address, website, hours,
// handles. The legal line itself is not quoted; only the note that it is added elsewhere appears.
const std::string kCommerce =
    "call to action phrases to choose from: «Order today»; «Visit us»\n"
    "legal lines are added by the studio unchanged; do not write them\n"
    "how customers reach the brand (quote only these, exactly as written; never invent a number or a handle): "
    "«Call 021-5555»; «+982155550000»; «hi@example.com»; «Shiraz, Zand St. 12»; «https://example.com»; «8-20»; "
    "«@bakery»\n"
    "write a price only when the facts give one, exactly as given\n";
const std::string kAudience = "audience: «Families nearby»\n";
// Two of the book's three samples are used. This block comes last, so it has no newline at its
// end.
const std::string kSamples =
    "a caption the brand liked: «Fresh bread every morning»\n"
    "a caption the brand liked: «Weekend cakes»";
// The wood style is missing because it is not marked as liked, and the negative prompt of the
// marble style is not written.
const std::string kPictures =
    "brand colours: primary #C0392B, background #fdfefe\n"
    "liked backdrop style «میز مرمر»: white marble table, soft light\n"
    "backdrops the brand dislikes: «busy patterns»\n"
    "lighting: «soft morning light»\n"
    "composition: «centered product»\n";

std::string rules(std::initializer_list<const char*> texts) {
  std::string out;
  for (const char* t : texts) out += std::string("rule: «") + t + "»\n";
  return out;
}

TEST(BrandInstructions, GoldenBlockPerPurposeAndFormat) {
  const brand::BrandBook book = fixture::full_book();
  // Rules with scope "all" and "caption". Formats add their own: "story" brings in "One line
  // only", and "carousel" brings in "Number the slides".
  const std::string caption_rules = rules({"Never mention competitors", "End with a question"});
  struct Case {
    PromptPurpose purpose;
    const char* format;
    std::string expected;
  } cases[] = {
      {PromptPurpose::Caption, "post", kVoice + kCommerce + kAudience + caption_rules + kSamples},
      {PromptPurpose::Post, "post", kVoice + kCommerce + kAudience + caption_rules + kSamples},
      {PromptPurpose::Caption, "story",
       kVoice + kCommerce + kAudience + rules({"Never mention competitors", "End with a question", "One line only"}) +
           kSamples},
      {PromptPurpose::Post, "carousel",
       kVoice + kCommerce + kAudience +
           rules({"Never mention competitors", "End with a question", "Number the slides"}) + kSamples},
      // The format name is compared byte for byte.
      {PromptPurpose::Caption, "Story", kVoice + kCommerce + kAudience + caption_rules + kSamples},
      {PromptPurpose::Article, "post",
       kVoice + kCommerce + kAudience + rules({"Never mention competitors", "Use headings"}) + kSamples},
      {PromptPurpose::Image, "post", kPictures + rules({"Never mention competitors", "No people in shots"})},
      {PromptPurpose::Image, "story",
       kPictures + rules({"Never mention competitors", "One line only", "No people in shots"})},
      {PromptPurpose::PhotoFix, "post", kPictures + rules({"Never mention competitors", "No people in shots"})},
      {PromptPurpose::AssistantPlan, "post",
       kVoice + kAudience + "brand colours: primary #C0392B, background #fdfefe\n" +
           "posting times: feed 09:30, 18:00; story 12:00\n" +
           "campaigns: «Spring sale» 1403-01-01…1403-01-15; «Summer» 1403-04-01…1403-04-10\n" +
           rules({"Never mention competitors", "End with a question", "One line only", "Number the slides",
                  "No people in shots", "Use headings", "Short titles"})},
  };
  // Rules keep the order of the book, which is why "One line only" stands before "No people in
  // shots" for a story image. The plan lists the enabled rules of all scopes, "title" included,
  // and leaves out the disabled r7.
  for (auto& c : cases) {
    // Blocks other than kSamples end in a newline, but the rendered text does not, so a last one
    // is removed before comparing.
    if (c.expected.back() == '\n') c.expected.pop_back();
    EXPECT_EQ(brand::render_brand_instructions(book, c.purpose, c.format, 2500), c.expected)
        << static_cast<int>(c.purpose) << " " << c.format;
  }
}

TEST(BrandInstructions, DefaultBookAndBlankEntriesGiveNothing) {
  brand::BrandBook book;
  for (auto p : {PromptPurpose::Caption, PromptPurpose::Post, PromptPurpose::Article, PromptPurpose::Image,
                 PromptPurpose::PhotoFix, PromptPurpose::AssistantPlan})
    EXPECT_EQ(brand::render_brand_instructions(book, p, "post", 1800), "");
  // Entries of white space alone, the ideographic space included, are dropped, and a line left
  // without entries is not written, label and all.
  book.voice.do_ = {" ", "\t\n", "\u3000"};
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 1800), "");
  book.voice.do_ = {"  keep \t it   short ", "warm"};
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 1800),
            "always: «keep it short»; «warm»");
}

TEST(BrandInstructions, SelectedLines) {
  struct Case {
    const char* name;
    brand::BrandBook book;
    PromptPurpose purpose;
    std::string expected;
  };
  brand::BrandBook liked;
  // Four liked styles go in and three come out, the first three in book order.
  for (const char* id : {"a", "b", "c", "d"}) liked.visual.backdrop_styles.push_back({id, id, "p", "", {}, true});
  brand::BrandBook contact;
  contact.commerce.contact.phones = {"021 555"};
  contact.commerce.contact.hours = "  Sat-Thu 9 to 18 ";
  // A blank address is skipped and leaves no empty quotes between the phone and the hours.
  contact.commerce.contact.address = "   ";
  brand::BrandBook prices;
  prices.commerce.show_prices = brand::ShowPrices::Never;
  brand::BrandBook sample;
  // 1000 characters are cut to 600 inside the quotes, with no mark to show the cut.
  sample.voice.sample_captions = {{std::string(1000, 'x'), "", ""}};
  brand::BrandBook off;
  off.rules = {{"r1", "all", "off", "user", false}};
  const Case cases[] = {
      {"three of four liked styles", liked, PromptPurpose::Image,
       "liked backdrop style «a»: p\nliked backdrop style «b»: p\nliked backdrop style «c»: p"},
      {"one phone and the hours", contact, PromptPurpose::Caption,
       "how customers reach the brand (quote only these, exactly as written; never invent a number or a handle): "
       "«021 555»; «Sat-Thu 9 to 18»"},
      {"contact never for plans", contact, PromptPurpose::AssistantPlan, ""},
      {"never a price", prices, PromptPurpose::Post, "never write a price"},
      {"no price line for pictures", prices, PromptPurpose::Image, ""},
      {"sample cut to 600", sample, PromptPurpose::Article,
       "a caption the brand liked: «" + std::string(600, 'x') + "»"},
      {"no samples for plans", sample, PromptPurpose::AssistantPlan, ""},
      {"a disabled rule never shows", off, PromptPurpose::AssistantPlan, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brand::render_brand_instructions(c.book, c.purpose, "post", 1800), c.expected) << c.name;
}

TEST(BrandInstructions, BudgetEndsAtTheFirstLineThatDoesNotFit) {
  brand::BrandBook book;
  book.voice.persona = "A";                   // "who the brand is: «A»": 21 characters
  book.voice.do_ = {std::string(100, 'x')};   // a long line
  book.voice.emoji = brand::Emoji::Few;       // "emoji: a few", short enough for what is left
  // The emoji line would still fit, as 22 + 13 = 35 is below 40, but the long line before it has
  // ended the text: later lines are not tried.
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 40), "who the brand is: «A»");
  // Each line costs one character more than its length, for the newline, even when it is the last.
  // 21 + 1 = 22 fits exactly, so a budget of 21 gives nothing.
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 22), "who the brand is: «A»");
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 21), "");
  book.voice.do_.clear();
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 35),
            "who the brand is: «A»\nemoji: a few");
  // Characters, not bytes: a Persian persona of 10 letters makes a line of 30 characters (42 bytes).
  book.voice.persona = "\u0628\u0628\u0628\u0628\u0628\u0628\u0628\u0628\u0628\u0628";
  book.voice.emoji.reset();
  // 18 characters of label, 2 quotes and 10 letters make 30, and the newline makes 31. Counted in
  // bytes the line would not fit.
  EXPECT_EQ(brand::render_brand_instructions(book, PromptPurpose::Caption, "post", 31),
            "who the brand is: «" + book.voice.persona + "»");
}

TEST(BrandInstructions, TidyAndLineForms) {
  EXPECT_EQ(brand::tidy_prompt_text("   one\n\ttwo \u00A0 three  "), "one two three");
  EXPECT_EQ(brand::tidy_prompt_text(""), "");
  EXPECT_EQ(brand::tidy_prompt_text(" \u2028 "), "");
  EXPECT_EQ(brand::tidy_prompt_text(std::string(700, 'a')), std::string(600, 'a'));
  // The cut may fall just after a space.
  EXPECT_EQ(brand::tidy_prompt_text(std::string(599, 'a') + "  bcd"), std::string(599, 'a') + " ");
  const std::string beh = "\u0628";
  std::string persian;
  for (int i = 0; i < 700; ++i) persian += beh;
  EXPECT_EQ(core::scalar_count(brand::tidy_prompt_text(persian)), 600u);

  // These helpers keep blank entries as empty quotes; in the rendered lines blank entries are
  // gone, so that choice is not made here.
  EXPECT_EQ(brand::quote_items({"  ", " a  b "}), (std::vector<std::string>{"«»", "«a b»"}));
  EXPECT_EQ(brand::preferred_term_lines({{"fresh", " cheap  bread"}, {"", ""}}),
            (std::vector<std::string>{"say «fresh» instead of «cheap bread»", "say «» instead of «»"}));
  brand::Campaign c;
  c.title = "Spring  sale";
  c.from = "1403-01-01";
  c.to = " 1403-01-15";
  // The title is tidied but the dates are copied as they stand, so the space in front of the end
  // date stays after the ellipsis.
  EXPECT_EQ(brand::campaign_lines({c}), std::vector<std::string>{"«Spring sale» 1403-01-01… 1403-01-15"});
}

}  // namespace
