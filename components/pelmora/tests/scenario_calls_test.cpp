// Scenario readiness and simulation: the message's checks, the two requests, and the readers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "call_fixture.hpp"
#include "pelmora/scenario_calls.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;

constexpr const char* kBrain = "/api/t/t1/businesses/b1/brain/";

class Scenario : public pelmora_test::CallTest {
 protected:
  Scenario() {
    cloud.answer("GET", std::string(kBrain) + "readiness", 200,
                 R"({"ready":true,"steps":[{"id":"kb.ready","ok":true},{"id":"hours.set","ok":1,"label":"ساعت"}]})");
    cloud.answer("POST", std::string(kBrain) + "simulate", 200, R"({"outcome":"scenario","scenario":{"key":"order.late"}})");
  }
};

TEST_F(Scenario, EmptyMessageAsksReadinessOnly) {
  auto check = pelmora::fetch_scenario_readiness(client, " \u0001\t \u0007 ");
  ASSERT_TRUE(check);
  EXPECT_FALSE(check->simulation);
  EXPECT_FALSE(check->readiness.ready);
  EXPECT_EQ(check->readiness.missing, std::vector<std::string>{"hours.set"});
  ASSERT_EQ(cloud.journal_size(), 1u);
  EXPECT_EQ(last().path, std::string(kBrain) + "readiness");
}

TEST_F(Scenario, MessageIsSimulated) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += "س";
  auto check = pelmora::fetch_scenario_readiness(client, "\u0001 " + message + " ");
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->simulation);
  EXPECT_EQ(check->simulation->text, message);
  EXPECT_EQ(check->simulation->outcome, "scenario");
  EXPECT_EQ(check->simulation->scenario->key, "order.late");
  const auto r = last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, std::string(kBrain) + "simulate");
  EXPECT_EQ(r.body, R"({"kind":"message.in","text":")" + message + R"("})");
  EXPECT_TRUE(r.header("idempotency-key"));

  cloud.clear_journal();
  EXPECT_EQ(pelmora::fetch_scenario_readiness(client, message + "س").error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(cloud.journal_size(), 0u);

  // Either answer failing ends the call: no simulation without its readiness.
  cloud.answer("POST", std::string(kBrain) + "simulate", 200, R"({"outcome":"Scenario"})");
  EXPECT_EQ(pelmora::fetch_scenario_readiness(client, "سلام").error(), ClientErrorKind::InvalidResponse);
  cloud.answer("GET", std::string(kBrain) + "readiness", 404, R"({"code":"brand_required"})");
  cloud.clear_journal();
  EXPECT_EQ(pelmora::fetch_scenario_readiness(client, "سلام").error(), ClientErrorKind::BrandRequired);
  EXPECT_EQ(cloud.journal_size(), 1u);
}

TEST(ScenarioReaders, Readiness) {
  const auto read = [](const char* text) { return pelmora::read_readiness(json::parse(text)); };
  EXPECT_FALSE(read(R"({"ready":true,"steps":[]})")->ready);
  auto one = read(R"({"ready":true,"steps":[{"id":"a.b","ok":true}]})");
  EXPECT_TRUE(one->ready);
  EXPECT_TRUE(one->missing.empty());
  EXPECT_FALSE(read(R"({"ready":"true","steps":[{"id":"a.b","ok":true}]})")->ready);
  auto skipped = read(R"({"ready":true,"steps":[{"id":"a-b","ok":false},{"id":"c","ok":true}]})");
  ASSERT_EQ(skipped->steps.size(), 1u);
  EXPECT_TRUE(skipped->ready);
  for (const char* bad : {R"({"ready":true})", R"({"steps":{}})", R"([])"})
    EXPECT_EQ(read(bad).error(), ClientErrorKind::InvalidResponse) << bad;
  EXPECT_EQ(pjson::to_text(*one),
            R"({"steps":[{"id":"a.b","label":"","area":"","ok":true,"have":0,"want":0}],"missing":[],"ready":true})");
}

TEST(ScenarioReaders, Simulation) {
  json codes = json::array();
  for (int i = 0; i < 15; ++i) codes.push_back("c" + std::to_string(i));
  codes.insert(codes.begin(), "bad code");
  const json answer = {{"outcome", "none"},
                       {"answer", {{"rung", "knowledge"}, {"text", "پاسخ"}, {"reason", "kb.hit"}, {"codes", codes}}},
                       {"outcome_label", "هیچ"},
                       {"action", "reply-now"},
                       {"reasons", {{{"id", "r.1"}, {"label", "x"}}, {{"id", "r 2"}}}},
                       {"scenario", {{"title", "no key"}}},
                       {"also", {{{"key", "a.1"}}, {{"key", ""}}}},
                       {"draft", true},
                       {"brain_on", 1}};
  auto sim = pelmora::read_simulation("سلام", answer);
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->text, "سلام");
  ASSERT_TRUE(sim->answer);
  EXPECT_EQ(sim->answer->rung, "knowledge");
  EXPECT_EQ(sim->answer->codes.size(), 12u);
  EXPECT_EQ(sim->answer->codes.front(), "c0");
  EXPECT_EQ(sim->action, "");
  EXPECT_EQ(sim->reasons.size(), 1u);
  EXPECT_FALSE(sim->scenario);
  EXPECT_EQ(sim->also.size(), 1u);
  EXPECT_TRUE(sim->draft);
  EXPECT_FALSE(sim->brain_on);

  json faq = answer;
  faq["answer"]["rung"] = "faq";
  auto without = pelmora::read_simulation("x", faq);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->answer);
  EXPECT_EQ(without->reasons.size(), 1u);
  for (const char* outcome : {"Scenario", "", "maybe"}) {
    json bad = answer;
    bad["outcome"] = outcome;
    EXPECT_EQ(pelmora::read_simulation("x", bad).error(), ClientErrorKind::InvalidResponse) << outcome;
  }
  json no_outcome = answer;
  no_outcome.erase("outcome");
  EXPECT_EQ(pelmora::read_simulation("x", no_outcome).error(), ClientErrorKind::InvalidResponse);
}

}  // namespace
