// The org chart's node authority and the phone hub.

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "answer_fixture.hpp"
#include "pelmora/org_records.hpp"

namespace {

using nlohmann::json;
using answer_fixture::as_text;
using answer_fixture::tree;

TEST(NodeAuthority, ShapeRosterKindsLevels) {
  EXPECT_EQ(pjson::to_text(*pelmora::read_node_authority(tree(R"({"document":null,"kinds":[]})"))),
            R"({"members":[],"kinds":[],"levels":[],"key_ready":false,"signed_version":0})");
  EXPECT_FALSE(pelmora::read_node_authority(tree(R"({"document":{}})")));
  EXPECT_FALSE(pelmora::read_node_authority(json::array()));

  json roster = json::array({json{{"user_id", 7}, {"username", "skip"}}});
  roster.push_back(json{{"user_id", "u1"}, {"username", "Sara\u0001"}, {"node_role", "lead"}, {"position", "cfo"}});
  roster.push_back(json{{"user_id", "u2"}, {"username", "Ali"}, {"position", "Bad"}});
  for (int i = 3; i < 150; ++i) roster.push_back(json{{"user_id", "u" + std::to_string(i)}, {"username", "n" + std::to_string(i)}});
  const json answer{
      {"roster", roster},
      {"kinds", {{"sales", {{"label_fa", "فروش"}, {"unit_fa", "ریال"}}}, {"Sales", {{"label_fa", "x"}}}, {"empty", json::object()}}},
      {"ceilings", {{"sales", -5}}},
      {"snapshot", {{"version", 1000000001}, {"key_ready", true}}},
      {"document",
       {{"placements", {{"u1", {{"position", "ceo"}, {"unit", "hq"}, {"reports_to", "u120"}}}, {"u2", {{"reports_to", "nobody"}}}}},
        {"authority",
         {{"positions", {{"cfo", {{"sales", 12.9}}}, {"Bad", {{"sales", 1}}}, {"ops", {{"other", 1}}}}}, {"floor", {{"sales", 2e13}}}}},
        {"approval_routes",
         {{"levels", json::array({json{{"position", "cfo"}, {"timeout_s", 86400}}, json{{"position", "ceo"}, {"timeout_s", 86401}},
                                  json{{"position", "ceo"}, {"timeout_s", 30.5}}})},
          {"four_eyes_above", {{"sales", 100}}}}}}}};
  const auto chart = pelmora::read_node_authority(answer);
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->roster.size(), 99u);  // 100 looked at, the first one skipped
  EXPECT_EQ(pjson::to_text(chart->roster[0]),
            R"({"name":"Sara","node_role":"lead","position":"ceo","unit":"hq","reports_to":"n120"})");
  EXPECT_EQ(pjson::to_text(chart->roster[1]), R"({"name":"Ali","node_role":"","position":"","unit":"","reports_to":""})");
  EXPECT_EQ(pjson::to_text(chart->kinds),
            R"([{"key":"sales","label":"فروش","unit":"ریال","ceiling":0,"floor":null,"positions":{"cfo":12},)"
            R"("ai_secretary":null,"four_eyes_above":100}])");
  EXPECT_EQ(pjson::to_text(chart->levels), R"([{"position":"cfo","seconds":86400}])");
  EXPECT_EQ(chart->version, 0u);
  EXPECT_TRUE(chart->key_ready);

  json kinds = json::object();
  for (int i = 0; i < 101; ++i) kinds["k" + std::to_string(100 + i)] = json{{"label_fa", "x"}};
  const auto many = pelmora::read_node_authority(json{{"document", nullptr}, {"kinds", kinds}});
  ASSERT_EQ(many->kinds.size(), 100u);
  EXPECT_EQ(many->kinds.back().kind, "k199");
}

TEST(PhoneHub, VoiceAndActions) {
  EXPECT_FALSE(pelmora::read_phone_hub(tree(R"({"connected":true})"), nullptr));
  json voicemails = json::array();
  for (int i = 0; i < 150; ++i) voicemails.push_back(json{{"state", "waiting"}});
  const json voice{{"connected", true}, {"hub_open", 1}, {"voicemails", voicemails},
                   {"reputation", {{"call", {{"level", "ok"}}}, {"sms", {{"level", "paused"}}}}}};
  const json actions = tree(
      R"({"chains":{"ledger":{"entries":12}},"recent":[{"action_type":"call","to":"sales"},{"action_type":"call"},{"action_type":"Sms","to":"x"}]})");
  EXPECT_EQ(pjson::to_text(*pelmora::read_phone_hub(voice, &actions)),
            R"({"hub_open":false,"account_features":false,"connected":true,"holds":[{"channel":"sms","level":"paused"}],)"
            R"("voicemails":100,"voicemails_waiting":100,"actions_held":12,"actions":[{"action_type":"call","from":"","to":"sales"}]})");
  const auto without = pelmora::read_phone_hub(voice, nullptr);
  EXPECT_TRUE(without->recent.empty());
  EXPECT_EQ(without->ledger_entries, 0u);
}

}  // namespace
