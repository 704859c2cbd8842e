#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "production/scenarios.hpp"

namespace {

using fixture::product;
using fixture::scenario;
using fixture::ymd;

const production::Date kToday = ymd(2026, 5, 10);

TEST(ScenarioBrief, RenderTemplates) {
  const production::BriefValues v = {{"a", "A"}, {"b", "B"}};
  struct Case {
    const char* tpl;
    const char* out;
  } cases[] = {
      {"x {a} y", "x A y"},
      {"x {missing} y", "x y"},
      {"x[ {a} and {b}] y", "x A and B y"},
      {"x[ {a} and {c}] y", "x y"},
      {"x[ fixed] y", "x fixed y"},
      {"x [{a}", "x A"},              // an unclosed "[" runs to the end
      {"x [{c} tail", "x"},
      {"lone ] and } stay", "lone ] and } stay"},
      {"[[{a}]]", "A]"},              // sections do not nest: the first "]" ends it
      {"  a \t\n b  ", "a b"},
      {"{a", "A"},                    // an unclosed "{" names the rest
      {"\u0645\u06CC\u200C\u0634\u0648\u062F", "\u0645\u06CC\u200C\u0634\u0648\u062F"},  // non-joiners stay
  };
  for (const auto& c : cases) EXPECT_EQ(production::render_brief(c.tpl, v), c.out) << c.tpl;
}

TEST(ScenarioBrief, FormatPrice) {
  const std::string toman = "\u062A\u0648\u0645\u0627\u0646";
  const brand::PriceFormat fa{"fa", ",", " " + toman + " "};
  const brand::PriceFormat plain{"", "", ""};
  struct Case {
    std::string price;
    brand::PriceFormat format;
    std::string out;
  } cases[] = {
      {"1250000", fa, "\u06F1,\u06F2\u06F5\u06F0,\u06F0\u06F0\u06F0 " + toman},
      {"\u06F1\u06F2\u06F5\u06F0\u06F0\u06F0\u06F0", fa, "\u06F1,\u06F2\u06F5\u06F0,\u06F0\u06F0\u06F0 " + toman},
      {" 1 250 000 ", fa, "\u06F1,\u06F2\u06F5\u06F0,\u06F0\u06F0\u06F0 " + toman},
      {"125", fa, "\u06F1\u06F2\u06F5 " + toman},
      {"1250000", brand::PriceFormat{"en", "\u066C\u066C", ""}, "1\u066C\u066C250\u066C\u066C000"},
      {"1250000", plain, "1250000"},
      {" 450 " + toman + " ", fa, "450 " + toman},  // letters: as typed, no suffix
      {"1.250.000", fa, "1.250.000"},              // dots are not removed
      {" , ", fa, ","},
  };
  for (const auto& c : cases) EXPECT_EQ(production::format_price(c.price, c.format), c.out) << c.price;
}

TEST(ScenarioBrief, FilledBriefs) {
  brand::BrandBook book;
  book.commerce.price_format = {"", ",", ""};
  const std::string bag = "\u06A9\u06CC\u0641";
  // new_product without a price drops its whole price segment.
  const std::string no_price = production::fill_scenario_brief(scenario("new_product"), {product("p", std::nullopt, bag)},
                                                               book, {}, kToday);
  EXPECT_EQ(no_price.find("\u061B"), std::string::npos) << no_price;  // no dangling "؛"
  EXPECT_NE(no_price.find(bag), std::string::npos);

  // sale with a discount and no old price: the discount segment stays, the old-price one goes.
  auto sale = production::scenario_brief_values(scenario("sale"), {product("p", "1250000", bag)}, book,
                                                {{"discount", " 20% "}}, kToday);
  EXPECT_EQ(sale.at("price"), "1,250,000");
  EXPECT_EQ(sale.at("discount"), "20%");
  EXPECT_FALSE(sale.contains("old_price"));
  const std::string sale_text = production::render_brief(scenario("sale").brief_fa, sale);
  EXPECT_NE(sale_text.find("20%"), std::string::npos);
  EXPECT_EQ(sale_text.find("\u0642\u0628\u0644\u06CC"), std::string::npos);  // "قبلی" of the old-price segment

  // Prices never shown: price and old_price stay empty even with an answer.
  book.commerce.show_prices = brand::ShowPrices::Never;
  auto p = product("p", "100", bag);
  p.old_price = "200";
  auto hidden = production::scenario_brief_values(scenario("sale"), {p}, book, {{"price", "150"}}, kToday);
  EXPECT_FALSE(hidden.contains("price"));
  EXPECT_FALSE(hidden.contains("old_price"));
  book.commerce.show_prices.reset();
  // A blank price answer still wins over the product's price.
  EXPECT_FALSE(production::scenario_brief_values(scenario("sale"), {p}, book, {{"price", " "}}, kToday).contains("price"));
  EXPECT_EQ(production::scenario_brief_values(scenario("sale"), {p}, book, {}, kToday).at("old_price"), "200");
}

TEST(ScenarioBrief, NamesDatesTimesAndOccasions) {
  brand::BrandBook book;
  std::vector<production::ScenarioProduct> eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(product("p" + std::to_string(i), std::nullopt, "n" + std::to_string(i)));
  eight.insert(eight.begin() + 2, product("unnamed"));
  const auto set = production::scenario_brief_values(scenario("bundle"), eight, book, {}, kToday);
  const std::string sep = "\u060C ";
  EXPECT_EQ(set.at("name"), "n1" + sep + "n2" + sep + "n3" + sep + "n4" + sep + "n5" + sep + "n6" + sep + "\u2026");
  EXPECT_EQ(set.at("bundle_items"), set.at("name"));

  const auto campaign = production::scenario_brief_values(scenario("event"), eight, book, {{"name", "  "}}, kToday);
  EXPECT_FALSE(campaign.contains("name"));

  struct Case {
    const char* key;
    std::string answer;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      // Different Gregorian years: the first day carries its year.
      {"date_range", "2026-12-30..2027-01-05", "date_from", "\u06F9 \u062F\u06CC \u06F1\u06F4\u06F0\u06F5"},
      // One Gregorian year, the Solar Hijri year changes: day and month only.
      {"date_range", "2026-03-15..2026-03-25", "date_from", "\u06F2\u06F4 \u0627\u0633\u0641\u0646\u062F"},
      {"date_range", "2026-03-15..2026-03-25", "date_to", "\u06F5 \u0641\u0631\u0648\u0631\u062F\u06CC\u0646 \u06F1\u06F4\u06F0\u06F5"},
      {"end_time", " 21:30 ", "end_time", "\u06F2\u06F1:\u06F3\u06F0"},
      {"event_date", " 2026-12-21 ", "event_date", "\u06F3\u06F0 \u0622\u0630\u0631 \u06F1\u06F4\u06F0\u06F5"},
      {"event_date", "\u06F2\u06F0\u06F2\u06F6-12-21", "event_date", std::nullopt},
      {"occasion", "yalda", "occasion", "\u0634\u0628 \u06CC\u0644\u062F\u0627"},
      {"occasion", " yalda", "occasion", "yalda"},
      {"occasion", "Mehregan", "occasion", "Mehregan"},
      {"quote", " good ", "quote", "good"},
  };
  for (const auto& c : cases) {
    const auto v = production::scenario_brief_values(scenario("event"), {}, book, {{c.key, c.answer}}, kToday);
    const auto it = v.find(c.name);
    EXPECT_EQ(it == v.end() ? std::nullopt : std::optional(it->second), c.value) << c.key << " " << c.answer;
  }
  // A brief whose event date does not read loses the segments that need it.
  EXPECT_EQ(production::fill_scenario_brief(scenario("serial_story"), {product("p", std::nullopt, "X")}, book,
                                            {{"event_date", "soon"}}, kToday)
                .find("\u0631\u0648\u0646\u0645\u0627\u06CC\u06CC:"),
            std::string::npos);
}

}  // namespace
