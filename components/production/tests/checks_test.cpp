/*
 * Checks the findings that check_scenario_text reports when a written ad text disagrees with the
 * products, answers and brand book it was made from. Each test builds a scenario holding just the
 * checks it wants to run, feeds it table rows and compares the whole list of findings, so an
 * extra, absent or reordered finding fails too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "production/scenarios.hpp"

namespace {

using fixture::product;
using fixture::scenario;
using production::Answers;
using production::ScenarioFinding;
using Findings = std::vector<ScenarioFinding>;

// These three build expected findings. The number is plain ASCII digits without separators, so a
// price given as 450,000 is reported as 450000.
ScenarioFinding invented(std::string n) { return {"scenario.invented_number", {{"number", std::move(n)}}}; }
ScenarioFinding mismatch(std::string n) { return {"scenario.price_mismatch", {{"number", std::move(n)}}}; }
ScenarioFinding missing(std::string n) { return {"scenario.price_missing", {{"number", std::move(n)}}}; }

// Works on a copy of the "sale" scenario, so the shared built-in one keeps its own checks for
// other tests.
production::Scenario with_checks(std::vector<std::string> checks) {
  production::Scenario s = scenario("sale");
  s.checks = std::move(checks);
  return s;
}

TEST(ScenarioChecks, NumbersPricesAndDates) {
  brand::BrandBook book;
  // Numbers in the contact lines count as known, so a text may repeat the phone number without a
  // finding.
  book.commerce.contact_lines = {"0912 345 6789"};
  // Needed for the missing price rows: the loop at the end of this test shows that other settings
  // do not ask for a price.
  book.commerce.show_prices = brand::ShowPrices::Always;
  const auto all = with_checks({"no_invented_numbers", "price_matches_catalog", "date_in_range"});
  struct Case {
    const char* name;
    production::Scenario s;
    std::string text;
    std::vector<production::ScenarioProduct> products;
    // The date range 2026-05-10 to 2026-05-20 also makes its Solar Hijri numbers known: 10 May
    // 2026 is day 20 of month 2 of 1405. So 1405 and 20 pass, while 31 and 2027 are reported.
    Answers answers;
    // Length decides what an unknown number causes: one digit is ignored, 77 and 250 are only
    // invented, and 2027 and 99000 are price mismatches as well. A repeated number gives one
    // finding for each time it occurs.
    Findings findings;
  } cases[] = {
      {"no checks", with_checks({}), "99 and 12345", {}, {}, {}},
      {"Persian digits and separators match an ASCII price", all, "\u06F1\u066C\u06F2\u06F5\u06F0\u066C\u06F0\u06F0\u06F0",
       {product("p", "1250000")}, {}, {}},
      {"ASCII text matches a Persian price", all, "1,250,000", {product("p", "\u06F1\u06F2\u06F5\u06F0\u06F0\u06F0\u06F0")}, {}, {}},
      {"dotted price", all, "1250000", {product("p", "1.250.000 tomans")}, {}, {}},
      {"contact line known", all, "call 0912 345 6789", {}, {}, {}},
      {"one-digit numbers never reported", all, "3 items, 5 colours", {}, {}, {}},
      {"three digits: invented but no mismatch", all, "only 250", {}, {}, {invented("250")}},
      {"long unknown number: both", all, "now 99000", {}, {}, {invented("99000"), mismatch("99000")}},
      {"repeats reported twice", with_checks({"no_invented_numbers"}), "77 or 77", {}, {}, {invented("77"), invented("77")}},
      {"Gregorian and Solar Hijri numbers of a date answer", all, "2026 05 1405 2 20 31 2027",
       {}, {{"date_range", "2026-05-10 .. 2026-05-20"}}, {invented("31"), invented("2027"), mismatch("2027")}},
      {"discount only from a campaign offer is invented", all, "20% off", {}, {}, {invented("20")}},
      {"price missing from the text", all, "a new bag", {product("p", "450,000")}, {}, {missing("450000")}},
      {"two products: no missing price", all, "two bags", {product("p", "450000"), product("q", "1000")}, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(production::check_scenario_text(c.s, c.text, c.products, c.answers, book), c.findings) << c.name;

  // Same text and price as the missing price row above, but only Always demands the price. The
  // text has no digits, so the other checks stay silent and an empty result is down to this
  // setting.
  for (auto show : {std::optional(brand::ShowPrices::WhenGiven), std::optional(brand::ShowPrices::Never),
                    std::optional<brand::ShowPrices>()}) {
    book.commerce.show_prices = show;
    EXPECT_TRUE(production::check_scenario_text(all, "a new bag", {product("p", "450000")}, {}, book).empty());
  }
}

TEST(ScenarioChecks, QuoteVerbatim) {
  const auto s = with_checks({"quote_verbatim"});
  // The three spaces inside are deliberate: texts with a single space must still match, yet the
  // finding must show the quote with its spacing intact.
  const std::string quote = "\u062E\u06CC\u0644\u06CC   \u06A9\u06CC\u0641\u06CC\u062A Great";  // Persian yeh and keheh
  struct Case {
    const char* name;
    std::string text;
    // Spelling variants of the same letters, letter case, spacing and the zero-width non-joiner do
    // not count as changes; another word does.
    bool changed;
  } cases[] = {
      {"same words", "She said: \u062E\u06CC\u0644\u06CC \u06A9\u06CC\u0641\u06CC\u062A Great!", false},
      {"Arabic yeh and kaf, case, spacing, non-joiner",
       "\u062E\u064A\u0644\u064A\u200C \u0643\u064A\u0641\u064A\u062A\n gREAT", false},
      {"one word changed", "\u062E\u06CC\u0644\u06CC \u06A9\u06CC\u0641\u06CC\u062A Good", true},
  };
  for (const auto& c : cases) {
    // The answer is padded with a space on both sides, while the finding below expects the quote
    // without them.
    const auto f = production::check_scenario_text(s, c.text, {}, {{"quote", " " + quote + " "}}, {});
    if (c.changed) {
      EXPECT_EQ(f, (Findings{{"scenario.quote_changed", {{"quote", quote}}}})) << c.name;
    } else {
      EXPECT_TRUE(f.empty()) << c.name;
    }
  }
  // A blank quote leaves nothing to look for, so any text passes.
  EXPECT_TRUE(production::check_scenario_text(s, "x", {}, {{"quote", "  "}}, {}).empty());
}

}  // namespace
