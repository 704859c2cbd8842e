// The access, team member, usage and plan records: their answers, their written and stored forms.

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "answer_fixture.hpp"
#include "pelmora/access_records.hpp"

namespace {

using nlohmann::json;
using answer_fixture::as_text;
using answer_fixture::tree;

TEST(AccessAnswer, LevelIsTheOnlyMemberThatRefuses) {
  struct Row {
    const char* answer;
    const char* want;
  } rows[] = {
      {R"({"level":-1})", R"({"roles":[],"permissions":[],"level":-1,"org_wide":false,"brand_role":null,"human_only":[]})"},
      {R"({"level":3})", "refused"},
      {R"({"level":-2})", "refused"},
      {R"({"level":1.0})", "refused"},
      {R"({"roles":["owner"]})", "refused"},
      {"[]", "refused"},
      {R"({"level":2,"roles":["owner","","a b",7,"x"],"org_wide":"true","brand_role":"\u0001","human_only":{}})",
       R"({"roles":["owner","x"],"permissions":[],"level":2,"org_wide":false,"brand_role":null,"human_only":[]})"},
      {R"({"level":0,"org_wide":true,"brand_role":"editor\tin chief"})",
       R"({"roles":[],"permissions":[],"level":0,"org_wide":true,"brand_role":"editorin chief","human_only":[]})"},
      {R"({"level":0,"brand_role":5})",
       R"({"roles":[],"permissions":[],"level":0,"org_wide":false,"brand_role":null,"human_only":[]})"},
  };
  for (const auto& r : rows) EXPECT_EQ(as_text<pelmora::Access>(r.answer), r.want) << r.answer;

  json many = json::array();
  for (int i = 0; i < 20; ++i) many.push_back("r" + std::to_string(i));
  many.push_back(std::string(81, 'a'));
  auto a = pelmora::read_access(json{{"level", 1}, {"roles", many}, {"permissions", many}});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->roles.size(), 16u);
  EXPECT_EQ(a->permissions.size(), 20u);  // the 81-byte one is skipped
}

TEST(AccessAnswer, TenantAnswerFailsWhole) {
  const std::string ok = R"({"level":1})";
  struct Row {
    std::string answer;
    bool reads;
  } rows[] = {
      {R"({"organisation":)" + ok + R"(,"brands":{"b1":)" + ok + "}}", true},
      {R"({"organisation":)" + ok + R"(,"brands":{}})", true},
      {R"({"brands":{}})", false},                                                      // no organisation
      {R"({"organisation":)" + ok + "}", false},                                         // no brands
      {R"({"organisation":)" + ok + R"(,"brands":[]})", false},                          // not an object
      {R"({"organisation":)" + ok + R"(,"brands":{"..":)" + ok + "}}", false},           // key not a cloud id
      {R"({"organisation":)" + ok + R"(,"brands":{"b1":{"level":5}}})", false},          // one entry refused
      {R"({"organisation":{"level":9},"brands":{}})", false},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_tenant_access(tree(r.answer)).has_value(), r.reads) << r.answer;

  json brands = json::object();
  for (int i = 0; i < 501; ++i) brands["b" + std::to_string(i)] = json{{"level", 0}};
  EXPECT_FALSE(pelmora::read_tenant_access(json{{"organisation", {{"level", 0}}}, {"brands", brands}}));
  brands.erase("b0");
  EXPECT_EQ(pelmora::read_tenant_access(json{{"organisation", {{"level", 0}}}, {"brands", brands}})->brands.size(), 500u);
}

TEST(AccessAnswer, StoredFormRoundTrips) {
  pelmora::TenantAccess t;
  t.organisation = {{"owner"}, {"brandbook.edit"}, 2, true, "مدیر", {"ai.x"}};
  t.brands["b1"] = {{}, {}, -1, false, std::nullopt, {}};
  const std::string text = pjson::to_text(t);
  EXPECT_EQ(text,
            R"({"organisation":{"roles":["owner"],"permissions":["brandbook.edit"],"level":2,"org_wide":true,"brand_role":"مدیر","human_only":["ai.x"]},)"
            R"("brands":{"b1":{"roles":[],"permissions":[],"level":-1,"org_wide":false,"brand_role":null,"human_only":[]}}})");
  EXPECT_EQ(pjson::from_text<pelmora::TenantAccess>(text).value(), t);
  EXPECT_TRUE(pelmora::access_has_permission(t.organisation, "brandbook.edit"));
  EXPECT_FALSE(pelmora::access_has_permission(t.organisation, "Brandbook.edit"));
  EXPECT_FALSE(pelmora::access_has_permission(t.brands["b1"], ""));
}

TEST(TeamMemberAnswer, UserIdRefusesTheMemberAndTheList) {
  struct Row {
    const char* answer;
    const char* want;
  } rows[] = {
      {R"({"user_id":"u-1","username":"sa\u0007ra","role":"editor","source":"invite","expires":1700000000,"expired":1})",
       R"({"user_id":"u-1","username":"sara","role":"editor","source":"invite","expires":1700000000.0,"expired":false})"},
      {R"({"user_id":"u-1","expires":"soon"})",
       R"({"user_id":"u-1","username":"","role":"","source":"","expires":null,"expired":false})"},
      {R"({"user_id":"."})", "refused"},
      {R"({"user_id":".."})", "refused"},
      {R"({"user_id":"a/b"})", "refused"},
      {R"({"user_id":42})", "refused"},
      {R"({"user_id":" u1"})", "refused"},
      {R"({"username":"x"})", "refused"},
  };
  for (const auto& r : rows) EXPECT_EQ(as_text<pelmora::TeamMember>(r.answer), r.want) << r.answer;

  // Cleaned to 100 characters and then a cloud id: 101 id characters refuse, never cut.
  EXPECT_FALSE(pelmora::read_team_member(json{{"user_id", std::string(101, 'a')}}));
  EXPECT_TRUE(pelmora::read_team_member(json{{"user_id", std::string(100, 'a') + "\x01"}}));

  EXPECT_EQ(pelmora::read_team_members(tree(R"({"members":[{"user_id":"a"},{"user_id":"b"}]})"))->size(), 2u);
  EXPECT_FALSE(pelmora::read_team_members(tree(R"({"members":[{"user_id":"a"},{"user_id":".."}]})")));
  EXPECT_FALSE(pelmora::read_team_members(tree(R"({"members":{}})")));
  json five_hundred_one = json::array();
  for (int i = 0; i < 501; ++i) five_hundred_one.push_back(json{{"user_id", "u"}});
  EXPECT_FALSE(pelmora::read_team_members(json{{"members", five_hundred_one}}));
}

TEST(EntitlementAnswer, UsageAndPlan) {
  const auto usage = pelmora::read_entitlement_usage(tree(
      R"({"plan_id":"p 1","limits":{"ai_jobs":5,"Ai-Jobs":3,"llm_tokens":-2},"day_utc":"2024-1-1",)"
      R"("stored_bytes":18446744073709551615,"models_last_30_days":{"gpt x/ي":{"jobs":2},"n":4}})"));
  ASSERT_TRUE(usage);
  EXPECT_EQ(pjson::to_text(*usage),
            R"({"plan_id":null,"limits":{"ai_jobs":5},"today":{},"day_utc":"","stored_bytes":18446744073709551615,)"
            R"("reserved_upload_bytes":0,"models":{"gpt x/ي":{"jobs":2,"tokens":0}}})");
  EXPECT_FALSE(pelmora::read_entitlement_usage(json::array()));

  const auto plan = pelmora::read_entitlement(tree(
      R"({"name":"Gold\u0001","starts":1700000000,"ends":null,"model_access":{"modes":["byok","",1,"a","b"]},)"
      R"("quotas":{"ai_jobs":{"per_task":1,"per_day":2,"per_month":3},"bad":{"per_task":1,"per_month":3},"x":{"per_task":1,"per_day":-1,"per_month":3}}})"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(pjson::to_text(*plan),
            "{\"name\":\"Gold\\u0001\",\"code\":\"\",\"starts\":1700000000.0,\"ends\":null,"
            R"("quotas":{"ai_jobs":{"per_task":1,"per_day":2,"per_month":3}},"modes":["byok","a","b"],"models":[]})");
  EXPECT_FALSE(pelmora::read_entitlement(tree(R"({"name":"x"})")));
  EXPECT_FALSE(pelmora::read_entitlement(tree(R"({"quotas":[]})")));
}

TEST(EntitlementStored, KeepsItsRequiredMembers) {
  EXPECT_EQ(pjson::from_text<pelmora::ModelUse>(R"({"jobs":1})").error().message(), "missing field `tokens`");
  EXPECT_EQ(pjson::from_text<pelmora::Quota>(R"({"per_task":1,"per_month":1})").error().message(),
            "missing field `per_day`");
  EXPECT_EQ(pjson::from_text<pelmora::Usage>(R"({"limits":{},"today":{},"day_utc":"","stored_bytes":0,"reserved_upload_bytes":0})")
                .error()
                .message(),
            "missing field `models`");
  EXPECT_EQ(pjson::from_text<pelmora::ModelUse>("[1,2]").value(), (pelmora::ModelUse{1, 2}));
}

}  // namespace
