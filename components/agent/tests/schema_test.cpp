// The schema vocabulary and the tool table.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "agent/plan/schema.hpp"
#include "agent/plan/tool_call.hpp"
#include "agent/registry/tools.hpp"
#include "json/value.hpp"

namespace agent {
namespace {

std::string text(const nlohmann::json& v) { return pjson::value_to_text(v); }

TEST(AgentSchemas, GoldenTexts) {
  EXPECT_EQ(text(no_args_schema()), R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(text(text_arg_schema(2000)),
            R"({"oneOf":[{"maxLength":2000,"type":"string"},{"additionalProperties":false,"properties":{"from_step":{"pattern":"^s[0-9]{1,3}$","type":"string"}},"required":["from_step"],"type":"object"}]})");
  EXPECT_EQ(text(text_arg_with_fact_schema(6000)),
            R"({"oneOf":[{"maxLength":6000,"type":"string"},{"additionalProperties":false,"properties":{"from_step":{"pattern":"^s[0-9]{1,3}$","type":"string"}},"required":["from_step"],"type":"object"},)"
            R"({"additionalProperties":false,"properties":{"fact":{"pattern":"^[a-z][a-z0-9_]{1,24}$","type":"string"},"from_step":{"pattern":"^s[0-9]{1,3}$","type":"string"}},"required":["from_step","fact"],"type":"object"}]})");
  EXPECT_EQ(text(id_string_schema()), R"({"maxLength":100,"minLength":1,"type":"string"})");
  EXPECT_EQ(text(short_string_schema()), R"({"maxLength":40,"minLength":1,"type":"string"})");
  EXPECT_EQ(text(long_string_schema()), R"({"maxLength":2000,"minLength":3,"type":"string"})");
}

TEST(AgentSchemas, FixPlanArguments) {
  const std::string fix = text(fix_plan_args_schema());
  EXPECT_EQ(fix,
            R"({"additionalProperties":false,"properties":{)"
            R"("answers":{"items":{"additionalProperties":false,"properties":{"answer":{"maxLength":300,"minLength":1,"type":"string"},"question":{"maxLength":300,"minLength":1,"type":"string"}},"required":["question","answer"],"type":"object"},"maxItems":3,"type":"array"},)"
            R"("attempt":{"maximum":1000,"minimum":1,"type":"integer"},)"
            R"("marks":{"items":{"additionalProperties":false,"properties":{)"
            R"("h":{"maximum":1,"minimum":0,"type":"number"},"kind":{"enum":["rect","brush","pin"]},"note":{"maxLength":200,"type":"string"},)"
            R"("points":{"items":{"items":{"maximum":1,"minimum":0,"type":"number"},"maxItems":2,"minItems":2,"type":"array"},"maxItems":2000,"type":"array"},)"
            R"("size":{"maximum":0.3,"minimum":0.002,"type":"number"},"w":{"maximum":1,"minimum":0,"type":"number"},)"
            R"("x":{"maximum":1,"minimum":0,"type":"number"},"y":{"maximum":1,"minimum":0,"type":"number"}},"required":["kind"],"type":"object"},"maxItems":12,"type":"array"},)"
            R"("note":{"maxLength":1200,"type":"string"},"session_id":{"maxLength":100,"minLength":1,"type":"string"}},)"
            R"("required":["session_id","attempt"],"type":"object"})");
  EXPECT_EQ(fix.size(), 1106u);
}

TEST(AgentSchemas, EachCallBuildsANewTree) {
  nlohmann::json a = fix_plan_args_schema();
  const nlohmann::json b = fix_plan_args_schema();
  EXPECT_EQ(a, b);
  a["properties"]["note"]["maxLength"] = 5;
  EXPECT_NE(a, b);
  EXPECT_EQ(fix_plan_args_schema(), b);
  EXPECT_EQ(tool_schema(*find_tool("template.list")), no_args_schema());
}

TEST(AgentSchemas, RequiredKeepsItsOrder) {
  EXPECT_EQ(text(object_schema(nlohmann::json{{"b", 1}, {"a", 2}}, {"b", "a"})),
            R"({"additionalProperties":false,"properties":{"a":2,"b":1},"required":["b","a"],"type":"object"})");
}

TEST(AgentToolTable, FindTool) {
  ASSERT_NE(find_tool("page.fill"), nullptr);
  EXPECT_EQ(find_tool("page.fill"), &kToolTable[0]);
  EXPECT_EQ(find_tool("photo.fix.plan")->name, "photo.fix.plan");
  for (const char* miss : {"PAGE.FILL", "Photo.fix.plan", "page_fill", "page.fill ", "", "page"}) {
    EXPECT_EQ(find_tool(miss), nullptr) << miss;
  }
}

TEST(AgentToolTable, RowsAndColumns) {
  std::set<std::string_view> names;
  std::size_t confirm = 0, mcp = 0;
  std::size_t kinds[6] = {};
  for (const ToolDef& row : kToolTable) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), 8u);
    EXPECT_LE(row.name.size(), 25u);
    EXPECT_GE(row.est_seconds, 1u);
    EXPECT_LE(row.est_seconds, 120u);
    EXPECT_FALSE(row.needs_confirmation && row.offered_over_mcp) << row.name;
    EXPECT_FALSE(row.title_fa.empty());
    confirm += row.needs_confirmation;
    mcp += row.offered_over_mcp;
    ++kinds[static_cast<int>(row.kind)];
  }
  EXPECT_EQ(confirm, 20u);
  EXPECT_EQ(mcp, 73u);
  EXPECT_EQ((std::vector<std::size_t>(kinds, kinds + 6)), (std::vector<std::size_t>{61, 27, 4, 4, 5, 2}));
  EXPECT_EQ(kToolTable.front().name, "page.fill");
  EXPECT_EQ(kToolTable.back().name, "models.connections");
  EXPECT_EQ(kToolTable.back().title_fa, "خواندن مدل‌ها و اتصال‌های پلمورا");
  // The typed calls cover exactly the table's tools.
  std::set<std::string_view> calls(kToolCallNames.begin(), kToolCallNames.end());
  EXPECT_EQ(calls, names);
}

}  // namespace
}  // namespace agent
