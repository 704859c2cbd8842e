// The template receipt, the scenario lists and reference, the fix memory document and its
// check, and the brand kit's colour rule.

#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/fix_memory.hpp"
#include "pelmora/scenario_records.hpp"
#include "pelmora/template_receipt.hpp"

namespace {

using nlohmann::json;
using namespace answer_fixture;

TEST(SmallRules, TemplateReceipt) {
  const pelmora::TemplateReceipt want{"tpl-1", 3, "ready"};
  struct Row {
    const char* body;
    bool reads;
  } rows[] = {
      {R"({"template_id":"tpl-1","generation":3,"status":"ready","extra":[1,[2]]})", true},
      {R"(["tpl-1",3,"ready"])", true},
      {"{\"status\":\"ready\",\"generation\":3,\"template_id\":\"tpl-1\"}\n\t ", true},
      {R"(["tpl-1",3])", false},
      {R"({"template_id":"tpl-1","template_id":"tpl-1","generation":3,"status":"ready"})", false},
      {R"({"generation":3,"status":"ready"})", false},
      {R"({"template_id":"tpl-1","generation":-1,"status":"ready"})", false},
      {R"({"template_id":"tpl-1","generation":3.0,"status":"ready"})", false},
      {R"({"template_id":"tpl-1","generation":3,"status":"ready"}{})", false},
      {R"({"template_id":7,"generation":3,"status":"ready"})", false},
      {R"("tpl-1")", false},
  };
  for (const auto& r : rows) {
    const auto got = pelmora::read_template_receipt(r.body);
    EXPECT_EQ(got.has_value(), r.reads) << r.body;
    if (r.reads && got) {
      EXPECT_EQ(*got, want) << r.body;
    }
  }
  EXPECT_EQ(pelmora::read_template_receipt(R"({"template_id":"t","generation":0,"status":"revoked"})")->generation, 0u);
}

TEST(SmallRules, ScenarioLists) {
  json steps = json::array({json{{"id", "brand.kb_1"}, {"label", "دانش"}, {"ok", 1}, {"have", 250000000}, {"area", "a/b"}},
                            json{{"id", "a b"}}, json{{"id", ""}}, json{{"id", 5}}, "x",
                            json{{"id", std::string(70, 'k')}, {"ok", true}, {"have", -5}, {"want", 12.5}}});
  for (int i = 0; i < 25; ++i) steps.push_back(json{{"id", "s" + std::to_string(i)}, {"ok", i % 2 == 0}});
  const auto read = pelmora::read_readiness_steps(&steps);
  ASSERT_EQ(read.size(), 20u);
  EXPECT_EQ(pjson::to_text(read[0]), R"({"id":"brand.kb_1","label":"دانش","area":"","ok":false,"have":100000000,"want":0})");
  EXPECT_EQ(read[1].id, std::string(60, 'k'));
  EXPECT_EQ(read[1].have, 0u);
  EXPECT_EQ(read[19].id, "s17");
  const auto open = pelmora::open_step_ids(std::span(read).first(5));
  EXPECT_EQ(open, (std::vector<std::string>{"brand.kb_1", "s1"}));
  EXPECT_TRUE(pelmora::open_step_ids({}).empty());
  const json object = json::object();
  EXPECT_TRUE(pelmora::read_readiness_steps(&object).empty());

  json reasons = json::array();
  for (int i = 0; i < 15; ++i) reasons.push_back(i % 5 == 0 ? json{{"label", "x"}} : json{{"id", "r" + std::to_string(i)}});
  EXPECT_EQ(pelmora::read_scenario_reasons(&reasons).size(), 12u);

  EXPECT_EQ(pjson::to_text(*pelmora::read_scenario_ref(tree(R"({"key":"reply.price","title":"قیمت","level":"ask-x"})"))),
            R"({"key":"reply.price","title":"قیمت","level":""})");
  EXPECT_FALSE(pelmora::read_scenario_hint(tree(R"({"key":"reply-price"})")));
  json also = json::array({json{{"key", "bad key"}}, json{{"key", "a"}}, 3});
  for (int i = 0; i < 30; ++i) also.push_back(json{{"key", "k" + std::to_string(i)}});
  const auto refs = pelmora::read_scenario_also(&also);
  ASSERT_EQ(refs.size(), 20u);
  EXPECT_EQ(refs[0].key, "a");

  EXPECT_TRUE(pelmora::has_safe_id(json{{"id", "a.b_c"}}));
  EXPECT_FALSE(pelmora::has_safe_id(json{{"id", "a-b"}}));
  EXPECT_FALSE(pelmora::has_safe_id(json::array()));
}

pelmora::FixEntry entry(std::string id) {
  return {std::move(id), 1700000000, "flux", "backdrop_colour", "color", "too dark", "", "", "kept"};
}

// A valid document whose compact text is exactly `target` bytes.
pelmora::FixMemoryDoc doc_of_size(std::size_t target) {
  pelmora::FixMemoryDoc doc;
  for (int i = 0;; ++i) {
    doc.entries.push_back(entry("e" + std::to_string(i)));
    const std::size_t size = pjson::to_text(doc).size();
    EXPECT_LE(size, target);
    const std::size_t room = target - size;
    auto& e = doc.entries.back();
    if (room <= 2400) {
      e.prompt_before.assign(std::min<std::size_t>(room, 1200), 'p');
      e.prompt_after.assign(room - e.prompt_before.size(), 'q');
      return doc;
    }
    e.prompt_before.assign(1200, 'p');
  }
}

TEST(SmallRules, FixMemory) {
  using pelmora::FixEntry;
  const auto with = [](auto change) {
    FixEntry e = entry("id-1");
    change(e);
    return e;
  };
  struct Row {
    FixEntry e;
    bool ok;
  } rows[] = {
      {entry("id-1"), true},
      {with([](FixEntry& e) { e.id = std::string(200, 'a'); }), true},
      {with([](FixEntry& e) { e.id = std::string(201, 'a'); }), false},
      {with([](FixEntry& e) { e.id = "a.b"; }), false},
      {with([](FixEntry& e) { e.id = ""; }), false},
      {with([](FixEntry& e) { e.created_at = 10000000000ULL; }), true},
      {with([](FixEntry& e) { e.created_at = 10000000001ULL; }), false},
      {with([](FixEntry& e) { e.flaw = " \t "; }), false},
      {with([](FixEntry& e) { e.flaw = "dark\nedges"; }), true},
      {with([](FixEntry& e) { e.prompt_before = "a\rb"; }), false},
      {with([](FixEntry& e) { e.prompt_before = "a\u0085b"; }), true},
      {with([](FixEntry& e) { e.prompt_after = ""; }), true},
      {with([](FixEntry& e) { e.prompt_after = std::string(1201, 'x'); }), false},
      {with([](FixEntry& e) { e.model_family = std::string(61, 'm'); }), false},
      {with([](FixEntry& e) { e.cause = "backdrop_color"; }), false},
      {with([](FixEntry& e) { e.action = "colour"; }), false},
      {with([](FixEntry& e) { e.outcome = "Kept"; }), false},
      {with([](FixEntry& e) { e.outcome = "pending"; }), false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(pelmora::check_fix_entry(rows[i].e), rows[i].ok) << i;

  pelmora::FixMemoryDoc doc{1, {entry("a"), entry("A")}};
  EXPECT_TRUE(pelmora::check_fix_memory_doc(doc));
  doc.entries.push_back(entry("a"));
  EXPECT_FALSE(pelmora::check_fix_memory_doc(doc));
  EXPECT_FALSE(pelmora::check_fix_memory_doc({2, {}}));
  pelmora::FixMemoryDoc many{1, {}};
  for (int i = 0; i < 501; ++i) many.entries.push_back(entry("e" + std::to_string(i)));
  EXPECT_FALSE(pelmora::check_fix_memory_doc(many));
  many.entries.pop_back();
  EXPECT_TRUE(pelmora::check_fix_memory_doc(many));

  const auto at_limit = doc_of_size(262144);
  ASSERT_EQ(pjson::to_text(at_limit).size(), 262144u);
  EXPECT_TRUE(pelmora::check_fix_memory_doc(at_limit));
  const auto over = doc_of_size(262145);
  ASSERT_EQ(pjson::to_text(over).size(), 262145u);
  EXPECT_FALSE(pelmora::check_fix_memory_doc(over));

  // Strict reading: every member required, unknown members and null refused.
  const std::string e1 = pjson::to_text(entry("x"));
  EXPECT_EQ(e1, R"({"id":"x","created_at":1700000000,"model_family":"flux","cause":"backdrop_colour","action":"color",)"
                R"("flaw":"too dark","prompt_before":"","prompt_after":"","outcome":"kept"})");
  EXPECT_TRUE(pjson::from_value<pelmora::FixMemoryDoc>(tree(R"({"version":1,"entries":[)" + e1 + "]}")));
  EXPECT_TRUE(pjson::from_value<pelmora::FixMemoryDoc>(tree(R"({"version":1,"entries":[]})")));
  for (const std::string& bad : std::vector<std::string>{
           R"({"version":256,"entries":[]})",
           R"({"version":1,"entries":[],"origin":"x"})",
           R"({"version":1})",
           R"({"version":1,"entries":null})",
           R"({"version":1,"entries":[{"id":"x"}]})",
           std::string(R"({"version":1,"entries":[)") + e1.substr(0, e1.size() - 1) + R"(,"origin":"local"}]})",
           std::string(R"({"version":1,"entries":[)") + R"({"id":null,"created_at":1,"model_family":"","cause":"","action":"","flaw":"","prompt_before":"","prompt_after":"","outcome":""}]})",
           R"({"version":1,"entries":[{"id":"x","created_at":1.7e12,"model_family":"","cause":"","action":"","flaw":"","prompt_before":"","prompt_after":"","outcome":""}]})",
           R"({"version":1,"entries":[{"id":"x","created_at":-1,"model_family":"","cause":"","action":"","flaw":"","prompt_before":"","prompt_after":"","outcome":""}]})",
       })
    EXPECT_FALSE(pjson::from_value<pelmora::FixMemoryDoc>(tree(bad))) << bad;
  EXPECT_EQ(pjson::to_value(pelmora::FixMemoryDoc{1, {}}).dump(), R"({"entries":[],"version":1})");
}

TEST(SmallRules, HexColour) {
  struct Row {
    const char* text;
    std::optional<std::string> want;
  } rows[] = {{"#A1B2C3", "#a1b2c3"}, {"#a1b2c3", "#a1b2c3"}, {"#abc", std::nullopt},      {"a1b2c3", std::nullopt},
              {"#A1B2G3", std::nullopt}, {"#A1B2C3 ", std::nullopt}, {"", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(pelmora::parse_hex_color(r.text), r.want) << r.text;
}

}  // namespace
