/*
 * Checks how a scenario's needs, the chosen products, the brand book and the typed answers become
 * at most three questions, a ready flag and warnings. Most tests compare question keys in order,
 * since the order decides what survives the cut. Campaign offers and answer validation are also
 * tested alone, because resolution builds on both: an offer can close the discount need, and a
 * rejected answer becomes a question.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "production/scenarios.hpp"

namespace {

using fixture::campaign;
using fixture::product;
using fixture::scenario;
using fixture::ymd;
using production::Answers;
using Strings = std::vector<std::string>;

// Campaign windows, ranges and event dates below are written around this day, so moving it would
// push the today, yesterday and one-day-too-far rows off their edges.
const production::Date kToday = ymd(2026, 5, 10);

// Keeps order and repeats, so comparing with a list checks the count and sequence of the questions
// too.
Strings keys(const production::ScenarioResolution& r) {
  Strings out;
  for (const auto& q : r.questions) out.push_back(q.key);
  return out;
}

TEST(ScenarioResolution, NeedsBecomeQuestions) {
  brand::BrandBook book;
  // Optional price need: one product without a price is ready.
  auto r = production::resolve_ad_scenario(scenario("new_product"), {product("p1")}, book, {}, kToday);
  EXPECT_TRUE(r.ready);
  EXPECT_TRUE(r.questions.empty());

  // 25 products without prices: the table question lists the first 20 and comes after the answers.
  std::vector<production::ScenarioProduct> many;
  for (int i = 0; i < 25; ++i) many.push_back(product("p" + std::to_string(i)));
  // Blanking p3 shows that the skip comes before the cut at 20: the list is p0 to p2 and then p4
  // to p20, which is 3 + 17 ids. Cutting first would leave 19 ids ending at p19.
  many[3].id = "";
  r = production::resolve_ad_scenario(scenario("sale"), many, book, {}, kToday);
  EXPECT_FALSE(r.ready);
  ASSERT_EQ(keys(r), (Strings{"discount", "price"}));
  EXPECT_EQ(r.questions[0].kind, "answer");
  EXPECT_EQ(r.questions[1].kind, "table");
  ASSERT_EQ(r.questions[1].products.size(), 20u);
  EXPECT_EQ(r.questions[1].products[3], "p4");  // the empty id is left out
  EXPECT_EQ(r.questions[1].products.back(), "p20");

  // A discount answer, or a running campaign offer, closes the discount need.
  EXPECT_EQ(keys(production::resolve_ad_scenario(scenario("sale"), many, book, {{"discount", "20%"}}, kToday)),
            (Strings{"price"}));
  // The campaign ends on kToday, so its last day still counts. The blank answer below does not
  // displace the offer, and the need stays closed.
  book.campaigns = {campaign("2026-05-01", "2026-05-10", "percent", " 15% ")};
  EXPECT_EQ(keys(production::resolve_ad_scenario(scenario("sale"), many, book, {{"discount", "   "}}, kToday)),
            (Strings{"price"}));
  // Same dates and a filled value, but the kind "none" makes it no offer, so the discount question
  // returns.
  book.campaigns = {campaign("2026-05-01", "2026-05-10", "none", "15%")};
  EXPECT_EQ(keys(production::resolve_ad_scenario(scenario("sale"), many, book, {}, kToday)),
            (Strings{"discount", "price"}));

  // Bundle items need two products.
  EXPECT_EQ(keys(production::resolve_ad_scenario(scenario("bundle"), {product("a")}, {}, {{"price", "100"}}, kToday)),
            (Strings{"bundle_items"}));
  EXPECT_TRUE(production::resolve_ad_scenario(scenario("bundle"), {product("a"), product("b")}, {}, {{"price", "100"}}, kToday).ready);

  // Stock: false or unknown is open, as a table question.
  auto stocked = product("a");
  stocked.in_stock = true;
  auto unknown = product("b");
  r = production::resolve_ad_scenario(scenario("back_in_stock"), {stocked, unknown}, {}, {}, kToday);
  ASSERT_EQ(keys(r), (Strings{"in_stock"}));
  EXPECT_EQ(r.questions[0].kind, "table");
  EXPECT_EQ(r.questions[0].products, (Strings{"b"}));
}

TEST(ScenarioResolution, ProductQuestionAnswerProblemsAndTheCut) {
  // No product for a per-product scenario: the product question first.
  auto r = production::resolve_ad_scenario(scenario("flash_sale"), {}, {}, {}, kToday);
  EXPECT_EQ(keys(r), (Strings{"products", "end_time", "discount"}));
  EXPECT_EQ(r.questions[0].ask_fa, "\u0645\u062D\u0635\u0648\u0644\u06CC \u0631\u0627 \u0628\u0631\u0627\u06CC \u0627\u06CC\u0646 \u06A9\u0627\u0631 \u0627\u0646\u062A\u062E\u0627\u0628 \u06A9\u0646\u06CC\u062F.");

  // Answer problems come before it, in the reverse of validation's order.
  const Answers bad = {{"date_range", "2026-05-10"}, {"quote", std::string(601, 'q')}};
  r = production::resolve_ad_scenario(scenario("new_product"), {}, {}, bad, kToday);
  EXPECT_EQ(keys(r), (Strings{"quote", "date_range", "products"}));
  EXPECT_FALSE(r.ready);

  // Five open items give three questions.
  const Answers worse = {{"date_range", "x"}, {"quote", std::string(601, 'q')}, {"price", "!!"}};
  // The three answer problems fill all the places, so the product question that led the first
  // result above is cut off.
  r = production::resolve_ad_scenario(scenario("flash_sale"), {}, {}, worse, kToday);
  EXPECT_EQ(keys(r), (Strings{"price", "quote", "date_range"}));
  EXPECT_FALSE(r.ready);
}

TEST(ScenarioResolution, HiddenPriceWarning) {
  // A warning needs two things together: show_prices set to Never and a {price} placeholder in the
  // scenario's brief. An unset setting is not read as Never.
  struct Case {
    std::optional<brand::ShowPrices> show;
    const char* scenario;
    bool warned;
  } cases[] = {
      {brand::ShowPrices::Never, "sale", true},
      {brand::ShowPrices::Never, "flash_sale", false},  // a price need, but no {price} in the brief
      {brand::ShowPrices::WhenGiven, "sale", false},
      {std::nullopt, "sale", false},
  };
  for (const auto& c : cases) {
    brand::BrandBook book;
    book.commerce.show_prices = c.show;
    // The product has a price and the answers fill discount and end_time, so no need stays open
    // and ready can show the effect of the warning alone.
    const auto r = production::resolve_ad_scenario(scenario(c.scenario), {product("a", "100")}, book,
                                                   {{"discount", "10"}, {"end_time", "21:00"}}, kToday);
    EXPECT_EQ(r.warnings.size(), c.warned ? 1u : 0u) << c.scenario;
    if (c.warned) {
      EXPECT_EQ(r.warnings[0].code, "price_hidden");
      EXPECT_TRUE(r.ready);  // the warning alone does not block
    }
  }
  production::ScenarioResolution empty;
  empty.ready = true;
  EXPECT_EQ(pjson::to_text(empty), R"({"ready":true,"questions":[],"warnings":[]})");
}

TEST(ScenarioResolution, CampaignOffers) {
  brand::BrandBook book;
  // On kToday the first four rows drop out for four different reasons, which leaves the one-day
  // gift campaign; its value comes back trimmed.
  book.campaigns = {
      campaign(" 2026-05-01", "2026-05-20", "percent", "5%"),  // untrimmed date: skipped
      campaign("2026-05-11", "2026-05-20", "percent", "6%"),   // starts tomorrow
      campaign("2026-05-01", "2026-05-09", "percent", "7%"),   // ended yesterday
      campaign("2026-05-01", "2026-05-20", "percent", "  "),   // blank value
      campaign("2026-05-10", "2026-05-10", "gift", " 8% "),
  };
  EXPECT_EQ(production::active_campaign_offer(book, kToday), "8%");
  EXPECT_EQ(production::scenario_discount(book, {{"discount", " 9% "}}, kToday), "9%");
  // One day later the gift campaign is over and the second row opens, while the first and fourth
  // are still passed over.
  EXPECT_EQ(production::active_campaign_offer(book, ymd(2026, 5, 11)), "6%");
  EXPECT_EQ(production::active_campaign_offer({}, kToday), std::nullopt);
}

TEST(AnswerValidation, MessagesAndBounds) {
  // Rows below store the pointer from c_str(), so this string must be declared before the table,
  // outlive it and stay unchanged. The same message answers a malformed range and one that is too
  // long.
  const std::string range_form = "\u0628\u0627\u0632\u0647 \u0628\u0627\u06CC\u062F";  // the start of the one-year message
  // Rows sit on both sides of each limit. A range may have begun in the past if it does not end
  // before today, and its length is the difference of its dates: 2026-05-10 to 2027-05-11 is 366.
  // Persian digits are accepted in end_time but not in event_date.
  struct Case {
    const char* key;
    std::string value;
    const char* starts;  // nullptr: accepted
  } cases[] = {
      {"date_range", "2026-05-10..2026-05-01", "\u0631\u0648\u0632 \u067E\u0627\u06CC\u0627\u0646"},
      {"date_range", "2026-04-01..2026-04-05", "\u0627\u06CC\u0646 \u0628\u0627\u0632\u0647"},
      {"date_range", "2026-05-01..2026-05-09", "\u0627\u06CC\u0646 \u0628\u0627\u0632\u0647"},
      {"date_range", "2026-04-10 .. 2026-05-17", nullptr},
      {"date_range", "2026-05-10..2026-05-10", nullptr},
      {"date_range", "2026-05-10", range_form.c_str()},
      {"date_range", "2026-05-10..soon", range_form.c_str()},
      {"date_range", "2026-05-10..2027-05-11", nullptr},            // 366 days
      {"date_range", "2026-05-10..2027-05-12", range_form.c_str()},  // 367 days
      {"end_time", "9:05", nullptr},
      {"end_time", "09:05", nullptr},
      {"end_time", "\u06F2\u06F1:\u06F3\u06F0", nullptr},
      {"end_time", "23:59", nullptr},
      {"end_time", "+9:05", nullptr},
      {"end_time", "24:00", "\u0633\u0627\u0639\u062A"},
      {"end_time", "9:5", "\u0633\u0627\u0639\u062A"},
      {"end_time", "9.30", "\u0633\u0627\u0639\u062A"},
      {"end_time", "21:30:00", "\u0633\u0627\u0639\u062A"},
      {"end_time", "2130", "\u0633\u0627\u0639\u062A"},
      {"end_time", "+:30", "\u0633\u0627\u0639\u062A"},
      {"event_date", "2026-05-10", nullptr},
      {"event_date", "2026-05-09", "\u0627\u06CC\u0646 \u0631\u0648\u0632"},
      {"event_date", "2027-06-14", nullptr},                         // 400 days
      {"event_date", "2027-06-15", "\u0631\u0648\u0632 \u0631\u0648\u06CC\u062F\u0627\u062F"},  // 401 days
      {"event_date", "\u06F2\u06F0\u06F2\u06F6-05-10", "\u0631\u0648\u0632 \u0631\u0648\u06CC\u062F\u0627\u062F"},
      {"discount", std::string(80, 'd'), nullptr},
      {"discount", std::string(81, 'd'), "\u067E\u06CC\u0634\u0646\u0647\u0627\u062F"},
      {"quote", std::string(600, 'q'), nullptr},
      {"quote", std::string(601, 'q'), "\u0646\u0638\u0631"},
      {"price", std::string(60, '1'), nullptr},
      {"price", std::string(61, '1'), "\u0642\u06CC\u0645\u062A"},
      {"price", "!?-+", "\u0642\u06CC\u0645\u062A"},
      {"price", "\u0635\u062F \u0647\u0632\u0627\u0631", nullptr},  // in words
      {"price", "   ", nullptr},                                      // blank: not tested
      {"name", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto problems = production::validate_scenario_answers({{c.key, c.value}}, kToday);
    if (!c.starts) {
      EXPECT_TRUE(problems.empty()) << c.key << " " << c.value;
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << c.key << " " << c.value;
    EXPECT_EQ(problems[0].key, c.key);
    // With position 0, rfind can match only at index 0, so this is a starts-with test.
    EXPECT_EQ(problems[0].message.rfind(c.starts, 0), 0u) << c.key << " " << c.value << " -> " << problems[0].message;
  }
  // The occasion answer adds no problem, and the other two come back in validation's order, not
  // the order written here.
  const auto both = production::validate_scenario_answers({{"price", "!"}, {"date_range", "x"}, {"occasion", "!"}}, kToday);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].key, "date_range");
  EXPECT_EQ(both[1].key, "price");
  EXPECT_TRUE(production::validate_scenario_answers({}, kToday).empty());
  EXPECT_EQ(production::parse_date_range(" 2026-05-01 ..2026-05-03.."), std::nullopt);
  // Both dates lie before kToday and still parse: the function takes no current day, so rejecting
  // past ranges is left to validate_scenario_answers.
  EXPECT_EQ(production::parse_date_range(" 2026-05-01 ..  2026-05-03 "),
            (std::pair{ymd(2026, 5, 1), ymd(2026, 5, 3)}));
}

}  // namespace
