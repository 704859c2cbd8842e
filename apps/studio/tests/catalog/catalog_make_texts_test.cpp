// The fixed texts of catalogue making: kind labels, output titles cut at a word end, the product
// brief and its scenario goal, the scenario's answer checks, and the planned time of an output.

#include <gtest/gtest.h>

#include "brand/book.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/catalog/catalog_make_texts.hpp"
#include "core/text.hpp"

namespace studio {
namespace {

TEST(CatalogMakeTexts, KindLabels) {
  // A story step without a Persian label is shown by its own name with the underscore turned into
  // a blank, so last_call reads "last call" after the dash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"post", "پست"},
      {"carousel", "کاروسل"},
      {"article", "مطلب سایت"},
      {"reel", "محتوا"},
      {"story:teaser", "استوری — زمینه‌چینی"},
      {"story:last_call", "استوری — last call"},
  };
  for (const auto& [kind, label] : cases) EXPECT_EQ(kind_label(kind), label) << kind;
}

// A name over 48 characters is cut, at a blank if one lies far enough in. The blank after 30
// characters is used; the one after 8 is too early, so that title is cut hard at 48: 8 + 1 + 39
// characters. A name of exactly 48 after trimming gets no ellipsis.
TEST(CatalogMakeTexts, TitlesCutAtAWordEnd) {
  const std::string thirty(30, 'a'), eight(8, 'b');
  const std::string long_words = thirty + " " + std::string(29, 'c');  // 60 characters, a blank after 30
  EXPECT_EQ(output_title(long_words, "post"), thirty + "… — پست");
  const std::string short_start = eight + " " + std::string(51, 'd');
  EXPECT_EQ(output_title(short_start, "post"), short_start.substr(0, 48) + "… — پست");
  const std::string exact(48, 'e');
  EXPECT_EQ(output_title("  " + exact + " ", "story"), exact + " — استوری");
  // Characters, not bytes: 49 Persian letters are cut to 48.
  std::string persian;
  for (int i = 0; i < 49; ++i) persian += "ب";
  // 48 letters, the ellipsis, and six characters for the dash, its two blanks and the label. Each
  // letter takes two bytes, so a cut at 48 bytes would leave only 24 letters.
  EXPECT_EQ(core::scalar_count(output_title(persian, "post")), 48u + 1 + 6);
}

TEST(CatalogMakeTexts, ProductBriefs) {
  workspace::Product p;
  p.id = "p1";
  p.name = "کیف";
  // Empty fields and a blank user note add neither a part nor a separator.
  EXPECT_EQ(product_brief(p, "  "), "محصول: کیف");
  p.category = "چرم";
  p.colors = {"مشکی", "قهوه‌ای"};
  p.details = "دسته‌دار";
  EXPECT_EQ(product_brief(p, " هدیه "), "محصول: کیف؛ دسته: چرم؛ رنگ‌ها: مشکی، قهوه‌ای؛ جزئیات: دسته‌دار؛ توضیح کاربر: هدیه");
  p.details = std::string(2500, 'x');
  // The cap covers the whole brief, so the labels and the name use up part of it.
  EXPECT_EQ(core::scalar_count(product_brief(p, "")), kProductBriefChars);
  EXPECT_EQ(scenario_product_brief(p, "", std::nullopt), product_brief(p, ""));
}

ScenarioContext sale_context(std::optional<std::string> set_id = std::nullopt) {
  ScenarioContext c;
  c.basis.book = brand::default_brand_book();
  // The dereference needs the "sale" scenario to exist. The fixed date below keeps the result
  // independent of the clock.
  c.basis.scenario = *production::find_ad_scenario("sale");
  c.basis.products = {{"a", "کیف", "", std::string("100"), std::nullopt, std::nullopt},
                      {"b", "کفش", "", std::string("200"), std::nullopt, std::nullopt}};
  c.basis.answers = {{"discount", "20%"}};
  c.basis.today = production::Date{std::chrono::year(2026), std::chrono::month(6), std::chrono::day(1)};
  c.set_product_id = std::move(set_id);
  return c;
}

TEST(CatalogMakeTexts, ScenarioBriefsAndChecks) {
  workspace::Product a;
  a.id = "a";
  a.name = "کیف";
  const auto brief = scenario_product_brief(a, "", sale_context());
  EXPECT_TRUE(brief.starts_with("هدف این کار: ")) << brief;
  EXPECT_NE(brief.find("؛ محصول: کیف"), std::string::npos) << brief;
  EXPECT_TRUE(check_scenario_answers(sale_context(), "a", "   ").empty());
  EXPECT_TRUE(check_scenario_answers(std::nullopt, "a", "۵۰٪ تخفیف").empty());
  // The basis holds a 20% discount and a price of 100 for product a, while the text claims 55% and
  // 99. The test does not pin how many problems that gives, only that there is one and that each
  // carries the prefix.
  const auto problems = check_scenario_answers(sale_context(), "a", "فقط امروز ۵۵٪ تخفیف با قیمت ۹۹");
  ASSERT_FALSE(problems.empty());
  for (const auto& p : problems) EXPECT_TRUE(p.starts_with("scenario:")) << p;
  // A set stands for every member: its goal is written from both members' facts.
  workspace::Product set;
  set.id = "set:1";
  set.name = "ست";
  // The set is not among the basis products, so only set_product_id can make the two goals differ.
  EXPECT_NE(scenario_product_brief(set, "", sale_context("set:1")), scenario_product_brief(set, "", sale_context()));
}

TEST(CatalogMakeTexts, PlannedTimesAndSeriesOffsets) {
  workspace::Product p;
  p.id = "p1";
  // The plan is keyed by product id and kind, joined by a colon.
  EXPECT_EQ(output_publish_time({{"p1:post", 100}}, p, "post"), 100u);
  EXPECT_EQ(output_publish_time({{"p1:post", 100}}, p, "story"), std::nullopt);
  ScenarioContext c;
  c.basis.scenario.series = {{"teaser", "story", 0}, {"cta", "story", 2}, {"cta", "post", 5}};
  const std::optional<ScenarioContext> context = c;
  // A step is found by its label and its kind together, since "cta" occurs twice. A missing step
  // gives nullopt rather than 0, which is the teaser's real offset.
  EXPECT_EQ(series_step_offset("cta", context, "story"), 2);
  EXPECT_EQ(series_step_offset("cta", context, "post"), 5);
  EXPECT_EQ(series_step_offset("reveal", context, "story"), std::nullopt);
  EXPECT_EQ(series_step_offset(std::nullopt, context, "story"), std::nullopt);
  EXPECT_EQ(series_step_offset("cta", std::nullopt, "story"), std::nullopt);
}

}  // namespace
}  // namespace studio
