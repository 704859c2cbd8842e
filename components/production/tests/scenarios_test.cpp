/*
 * Compares the built-in scenario library with fixed expectations, then tests exact lookup, the
 * JSON reader and writer, and the scan for {name} placeholders in briefs. The library checks go
 * through ad_scenario_library and find_ad_scenario, so edits to the built-in document can fail
 * them, while the reading test builds small documents of its own. Whether a brief mentions the
 * price also matters to the resolver, whose hidden-price warning depends on it.
 */
#include "production/scenarios.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using production::ScenarioPer;
using Strings = std::vector<std::string>;

TEST(ScenarioLibrary, BuiltInDocumentHoldsFifteenScenarios) {
  const auto& lib = production::ad_scenario_library();
  EXPECT_EQ(lib.schema, "pelmora.ad-scenarios/1");
  EXPECT_EQ(lib.version, 1u);
  ASSERT_EQ(lib.scenarios.size(), 15u);
  // Each group keeps the library's order, so the lists below check sequence as well as membership,
  // and 4 + 4 + 7 accounts for all 15 scenarios.
  std::map<ScenarioPer, Strings> by_per;
  for (const auto& s : lib.scenarios) by_per[s.per].push_back(s.id);
  EXPECT_EQ(by_per[ScenarioPer::Product], (Strings{"new_product", "sale", "flash_sale", "back_in_stock"}));
  EXPECT_EQ(by_per[ScenarioPer::Set], (Strings{"catalog_carousel", "lookbook", "bundle", "price_list"}));
  EXPECT_EQ(by_per[ScenarioPer::Campaign].size(), 7u);
  for (const auto& s : lib.scenarios) {
    if (s.id == "serial_story") {
      ASSERT_EQ(s.series.size(), 3u);
      EXPECT_EQ(s.series[0], (production::Step{"teaser", "story", 0}));
      EXPECT_EQ(s.series[1], (production::Step{"reveal", "story", 1}));
      EXPECT_EQ(s.series[2], (production::Step{"cta", "story", 2}));
    } else {
      EXPECT_TRUE(s.series.empty()) << s.id;
    }
    // flash_sale belongs on the false side: it has a price need, but its brief has no {price}
    // placeholder.
    EXPECT_EQ(production::brief_mentions_price(s.brief_fa),
              s.id == "new_product" || s.id == "sale" || s.id == "bundle" || s.id == "back_in_stock")
        << s.id;
  }
  EXPECT_EQ(production::find_ad_scenario("occasion")->template_query.occasion, "from_need");
  EXPECT_EQ(production::find_ad_scenario("sale")->template_query.occasion, std::nullopt);
  EXPECT_EQ(production::find_ad_scenario("sale")->needs.size(), 4u);
  EXPECT_TRUE(production::find_ad_scenario("lookbook")->needs.empty());
}

TEST(ScenarioLibrary, LookupIsExact) {
  ASSERT_NE(production::find_ad_scenario("sale"), nullptr);
  EXPECT_EQ(production::find_ad_scenario("sale")->title_fa,
            "\u0641\u0631\u0648\u0634 \u0648\u06CC\u0698\u0647 \u0648 \u062A\u062E\u0641\u06CC\u0641");
  // No trimming and no case folding; an empty id gives nullptr like an unknown one.
  for (const char* id : {"Sale", " sale", "", "sale "}) EXPECT_EQ(production::find_ad_scenario(id), nullptr) << id;
}

TEST(ScenarioLibrary, ReadingRules) {
  const std::string need = R"({"key":"k","source":"user","optional":false,"ask_fa":"a"})";
  // The defaults give a scenario that reads, so a row can spoil one thing at a time. extra goes in
  // after the last key, which lets it add an unknown key or repeat an earlier one; per arrives
  // with its JSON quotes.
  auto scenario = [&](const std::string& extra, const std::string& tq = R"({"roles_required":[],"promotion":false})",
                      const std::string& per = "\"set\"", bool with_series = true) {
    return R"({"id":"x","title_fa":"t","family":"f","per":)" + per + R"(,"formats":[],"needs":[)" + need +
           R"(],"blocks":[],"template_query":)" + tq + R"(,"brief_fa":"b","checks":[])" +
           (with_series ? R"(,"series":[{"step":"s","format":"story","offset_days":65535}])" : "") + extra + "}";
  };
  // version is pasted in as raw text, so rows can try 1.5 and -1.
  auto lib = [](const std::string& s, const std::string& version = "1") {
    return R"({"schema":"x","version":)" + version + R"(,"scenarios":[)" + s + "]}";
  };
  // occasion may be absent or null, while promotion and series are required. A repeated key is an
  // error, not a silent overwrite.
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: reads; "" any error
  } cases[] = {
      {"extra keys skipped at every level", lib(scenario(R"(,"colour":1)")), nullptr},
      {"occasion absent", lib(scenario("")), nullptr},
      {"occasion null", lib(scenario("", R"({"roles_required":[],"promotion":false,"occasion":null})")), nullptr},
      {"no series", lib(scenario("", R"({"roles_required":[],"promotion":false})", "\"set\"", false)), "missing field `series`"},
      {"no promotion", lib(scenario("", R"({"roles_required":[]})")), "missing field `promotion`"},
      {"per in capitals", lib(scenario("", R"({"roles_required":[],"promotion":false})", "\"Set\"")), ""},
      {"repeated key", lib(scenario(R"(,"id":"y")")), "duplicate field `id`"},
      {"version fraction", lib(scenario(""), "1.5"), ""},
      {"version negative", lib(scenario(""), "-1"), ""},
      {"trailing text", lib(scenario("")) + " x", ""},
      {"trailing white space", lib(scenario("")) + " \n", nullptr},
  };
  for (const auto& c : cases) {
    auto r = production::read_ad_scenarios(c.text);
    if (!c.error) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r) << c.name;
      // An empty expected text means any error will do, so the message is compared only when there
      // is a first character.
      if (*c.error) {
        EXPECT_EQ(r.error().message(), c.error) << c.name;
      }
    }
  }
  // A TemplateQuery without occasion is written back with null.
  auto r = production::read_ad_scenarios(lib(scenario("")));
  ASSERT_TRUE(r);
  EXPECT_EQ(pjson::to_text(r->scenarios[0].template_query), R"({"roles_required":[],"promotion":false,"occasion":null})");
  // The largest unsigned 16-bit value comes back without wrapping or clipping.
  EXPECT_EQ(r->scenarios[0].series[0].offset_days, 65535);

  // The written form keeps the document's keys and order.
  const std::string flash = pjson::to_text(*production::find_ad_scenario("flash_sale"));
  EXPECT_EQ(flash.rfind(R"({"id":"flash_sale","title_fa":")", 0), 0u);
  // The fragments pin the key order without copying the long Persian texts. The empty series is
  // written as [], which matters because the reader rejects a scenario without that key.
  for (const char* part : {R"("family":"promotion","per":"product","formats":["story"],"needs":[{"key":"end_time","source":"user","optional":false,)",
                           R"("template_query":{"roles_required":["title"],"promotion":true,"occasion":null},"brief_fa":")",
                           R"("checks":["no_invented_numbers","price_matches_catalog"],"series":[]})"})
    EXPECT_NE(flash.find(part), std::string::npos) << part;
}

TEST(ScenarioLibrary, BriefPlaceholders) {
  // A name runs from an opening brace to the next closing one and is taken as it stands: "{a{b}c}"
  // gives "a{b", and the leftover "c}" gives nothing. Repeats are kept, "{}" gives an empty name,
  // and a brace that is never closed gives none.
  struct Case {
    std::string brief;
    Strings names;
  } cases[] = {
      {production::find_ad_scenario("sale")->brief_fa, {"name", "discount", "price", "old_price", "date_from", "date_to"}},
      {production::find_ad_scenario("catalog_carousel")->brief_fa, {}},
      {"{a} and {a}", {"a", "a"}},
      {"{}", {""}},
      {"x {open", {}},
      {"} {b}", {"b"}},
      {"{a{b}c}", {"a{b"}},
      {"[{p}]", {"p"}},
  };
  for (const auto& c : cases) EXPECT_EQ(production::brief_placeholders(c.brief), c.names) << c.brief;
  EXPECT_TRUE(production::brief_mentions_price("a {price} b"));
  // The name must be exactly price: neither another case nor a leading space matches.
  EXPECT_FALSE(production::brief_mentions_price("a {Price} b { price}"));
}

}  // namespace
