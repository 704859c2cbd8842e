// Typed tool calls: the name match, defaults, and the value rules of each tool.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/plan/tool_call.hpp"
#include "json/value.hpp"
#include "test_json.hpp"

namespace agent {
namespace {

using testing::value;

std::optional<ToolCall> call(std::string_view tool, std::string_view args) { return parse_tool_args(tool, value(args)); }

// A minimal valid argument object per tool; the tools without arguments take {}.
const std::map<std::string_view, std::string_view> kMinimal = {
    {"template.project.read", R"({"project_id":"p1"})"},
    {"template.project.create", R"({"template_id":"t1"})"},
    {"template.project.set_text", R"({"project_id":"p","slot":"title","text":"hi"})"},
    {"template.project.export", R"({"project_id":"p","network":"instagram","format":"post"})"},
    {"post.caption.generate", R"({"network":"instagram","format":"post","brief":"b"})"},
    {"post.queue.add", R"({"project_id":"p","network":"instagram","format":"post","caption":"c","title":"t","account_ids":["a"]})"},
    {"photo.prompt.refine", R"({"text":"marble","network":"instagram","format":"post"})"},
    {"brand.memory.hide", R"({"id":"m1","hidden":true})"},
    {"brand.rule.propose", R"({"scope":"all","text":"no red"})"},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1})"},
    {"photo.fix.propose", R"({"session_id":"s","attempt":1})"},
    {"photo.make", R"({"folder":"f","photo":"p.jpg","network":"instagram","format":"post","backdrop":{"kind":"color","color":"#ffffff"}})"},
    {"template.fill", R"({"template_id":"t","network":"instagram","format":"story"})"},
    {"photo.queue.add", R"({"photo_step":"s1","caption":"c","title":"t","account_ids":["a"]})"},
    {"page.fill", R"({"field":"f","value":"v"})"},
    {"page.press", R"({"action":"save"})"},
    {"batch.read", R"({"batch_id":"b"})"},
    {"batch.run", R"({"batch_id":"b"})"},
    {"catalog.read", R"({"product_id":"p"})"},
    {"catalog.update", R"({"product_id":"p","name":"n"})"},
    {"catalog.update_price", R"({"product_id":"p","in_stock":true})"},
    {"onboarding.answer", R"({"id":"goal","value":"sell"})"},
    {"library.mark", R"({"files":["a.jpg"],"state":"raw"})"},
    {"library.stage", R"({"files":["a.jpg"],"stage":"cutout"})"},
    {"campaign.plan", R"({"title":"t","kinds":["post"],"from":"2026-01-01","to":"2026-01-31"})"},
    {"campaign.run", R"({"title":"t","kinds":["post"],"from":"2026-01-01","to":"2026-01-31"})"},
    {"recipe.save", R"({"title_fa":"t","kinds":["post"]})"},
    {"recipe.run", R"({"recipe_id":"r","product_ids":["p"]})"},
    {"support.ticket_draft", R"({"subject":"s","body":"body","kind":"bug"})"},
    {"help.search", R"({"query":"ab"})"},
    {"team.task.create", R"({"title":"t"})"},
    {"team.approval.request", R"({"title":"t","object_type":"task","object_id":"1","assignee_kind":"user","assignee":"u"})"},
    {"team.comment.add", R"({"object_type":"task","object_id":"1","body":"b"})"},
    {"tasks.add", R"({"kind":"task","title":"t"})"},
    {"tasks.done", R"({"id":"1"})"},
    {"production.resume", R"({"job_id":"j"})"},
    {"web.read", R"({"url":"https://a.b"})"},
    {"web.brand_facts", R"({"url":"https://a.b"})"},
    {"web.search", R"({"query":"ab"})"},
    {"tutorial.open", R"({"lesson":"intro"})"},
    {"comfy.adopt", R"({"folder":"/home/x"})"},
    {"photo.in_template", R"({"session_id":"s","template_id":"t"})"},
    {"social.public", R"({"network":"instagram","who":"brand"})"},
    {"research.note", R"({"summary":"s","source_url":"https://a.b"})"},
    {"web.read_results", R"({"from_step":"s1"})"},
    {"brand.contact.save", R"({"from_step":"s1"})"},
    {"catalog.merge", R"({"into":"a","from":["b"]})"},
    {"catalog.make", R"({"product_ids":["p"],"kinds":["post"]})"},
};

TEST(AgentParseToolArgs, EveryNameGivesItsOwnCall) {
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const std::string_view name = kToolCallNames[i];
    const auto it = kMinimal.find(name);
    const auto c = call(name, it == kMinimal.end() ? "{}" : it->second);
    ASSERT_TRUE(c.has_value()) << name;
    EXPECT_EQ(c->index(), i);
    EXPECT_EQ(tool_call_name(*c), name);
  }
}

TEST(AgentParseToolArgs, NamesAndShapes) {
  EXPECT_TRUE(call("template.list", "{}").has_value());
  for (const char* args : {R"({"x":1})", "null", "[]", R"("x")", "1"}) EXPECT_FALSE(call("template.list", args)) << args;
  EXPECT_FALSE(call("Web.Read", R"({"url":"https://a.b"})"));
  EXPECT_FALSE(call("web.read ", R"({"url":"https://a.b"})"));
  EXPECT_FALSE(call("web_read", R"({"url":"https://a.b"})"));
  EXPECT_FALSE(call("nothing.here", "{}"));
  EXPECT_FALSE(call("", "{}"));
  // An extra member fails whatever the tool.
  EXPECT_FALSE(call("web.read", R"({"url":"https://a.b","depth":1})"));
  EXPECT_FALSE(call("catalog.make", R"({"product_ids":["p"],"kinds":["post"],"Title":"t"})"));
}

TEST(AgentParseToolArgs, Defaults) {
  EXPECT_EQ(get<call_index("web.search")>(*call("web.search", R"({"query":"ab"})")).count, 5u);
  EXPECT_EQ(get<call_index("web.read_results")>(*call("web.read_results", R"({"from_step":"s1"})")).count, 2u);
  EXPECT_EQ(get<call_index("production.jobs")>(*call("production.jobs", "{}")).limit, 20u);
  EXPECT_EQ(get<call_index("occasion.upcoming")>(*call("occasion.upcoming", "{}")).horizon_days, 60u);
  EXPECT_EQ(get<call_index("usage.mine")>(*call("usage.mine", "{}")).days, 7u);
  EXPECT_EQ(get<call_index("usage.brand")>(*call("usage.brand", R"({"days":30})")).days, 30u);
  EXPECT_EQ(get<call_index("brain.actions")>(*call("brain.actions", "{}")).state, "all");
  EXPECT_EQ(get<call_index("brain.actions")>(*call("brain.actions", R"({"state":""})")).state, "all");
  EXPECT_EQ(get<call_index("brand.knowledge")>(*call("brand.knowledge", "{}")).state, "all");
  EXPECT_EQ(get<call_index("brand.knowledge")>(*call("brand.knowledge", R"({"ask":"  price? \n"})")).ask, "price?");
  EXPECT_EQ(get<call_index("brain.scenarios")>(*call("brain.scenarios", R"({"ask":" hi "})")).ask, "hi");
}

TEST(AgentParseToolArgs, FixMarksBecomeAJsonArray) {
  const auto none = call("photo.fix.plan", R"({"session_id":"s","attempt":1})");
  ASSERT_TRUE(none);
  EXPECT_EQ(get<call_index("photo.fix.plan")>(*none).marks.items, nlohmann::json::array());
  const auto two = call("photo.fix.propose",
                        R"({"session_id":"s","attempt":1,"marks":[["pin",0.5,0.5],{"kind":"rect","x":0,"y":0,"w":0.5,"h":0.5,"note":"n"}]})");
  ASSERT_TRUE(two);
  const auto& items = get<call_index("photo.fix.propose")>(*two).marks.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(pjson::value_to_text(items[0]), R"({"kind":"pin","note":"","size":null,"x":0.5,"y":0.5})");
  EXPECT_EQ(items[1].at("kind"), "rect");
}

struct RuleCase {
  const char* tool;
  const char* args;
  bool ok;
};

// Each row is a whole argument object; the rule under test is the one the row varies.
const RuleCase kRules[] = {
    // queries: joined words of 2 to N characters
    {"web.search", R"({"query":"ab"})", true},
    {"web.search", R"({"query":" a "})", false},
    {"web.search", R"({"query":"a\u0001b"})", false},
    {"web.search", R"({"query":"ab","count":0})", false},
    {"web.search", R"({"query":"ab","count":10})", true},
    {"web.search", R"({"query":"ab","count":11})", false},
    // id texts count their white space
    {"catalog.read", R"({"product_id":"   a"})", true},
    {"catalog.read", R"({"product_id":"   "})", false},
    // states and ranges after the defaults
    {"brain.actions", R"({"state":"open"})", false},
    {"brain.actions", R"({"state":"failed"})", true},
    {"usage.mine", R"({"days":0})", false},
    {"usage.mine", R"({"days":90})", true},
    {"usage.mine", R"({"days":91})", false},
    {"usage.mine", R"({"by":"week"})", false},
    {"usage.mine", R"({"by":"model"})", true},
    // tasks: dates and times
    {"tasks.add", R"({"kind":"reminder","title":"t"})", false},
    {"tasks.add", R"({"kind":"reminder","title":"t","due_date":"2025-02-31"})", true},
    {"tasks.add", R"({"kind":"task","title":"t","due_time":"10:00"})", false},
    {"tasks.add", R"({"kind":"task","title":"t","due_date":"2025-13-01"})", false},
    {"tasks.add", R"({"kind":"task","title":"t","due_date":"2025-1-01"})", false},
    {"tasks.add", R"({"kind":"task","title":"t","due_date":"2025-01-01","due_time":"24:00"})", false},
    {"tasks.add", R"({"kind":"task","title":"t","due_date":"2025-01-01","due_time":"23:59"})", true},
    {"tasks.add", R"({"kind":"chore","title":"t"})", false},
    // fact names in a text argument
    {"page.fill", R"({"field":"phone","value":{"from_step":"s1","fact":"phone"}})", true},
    {"page.fill", R"({"field":"phone","value":{"from_step":"s1","fact":"Phone"}})", false},
    {"page.fill", R"({"field":"phone","value":{"from_step":"s1","fact":"p"}})", false},
    {"page.fill", R"({"field":"phone","value":{"from_step":"s2","extra":1}})", false},
    {"page.fill", R"({"field":"phone","value":7})", false},
    // marks, in single precision
    {"photo.fix.plan", R"({"session_id":"s","attempt":0})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1001})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"brush","points":[],"size":0.1}]})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"pin","x":0.5,"y":0.5,"size":0.004}]})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"pin","x":0.5,"y":0.5,"size":0.005}]})", true},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"brush","points":[[0,1]],"size":0.004}]})", true},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"brush","points":[[0,1]],"size":0.3}]})", true},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"brush","points":[[0,1.5]],"size":0.1}]})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"rect","x":0,"y":0,"w":0,"h":0.5}]})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"rect","x":0,"y":0,"w":1,"h":1e39}]})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"marks":[{"kind":"rect","x":-0.5,"y":0,"w":1,"h":1}]})", false},
    {"photo.fix.plan", R"({"session_id":"s","attempt":1,"answers":[{"question":" ","answer":"a"}]})", false},
    // colours
    {"photo.make", R"({"folder":"f","photo":"p","network":"n","format":"post","backdrop":{"kind":"color","color":"#A1b2C3"}})", true},
    {"photo.make", R"({"folder":"f","photo":"p","network":"n","format":"post","backdrop":{"kind":"color","color":"#a1b2cg"}})", false},
    {"photo.make", R"({"folder":"f","photo":"p","network":"n","format":"post","backdrop":{"kind":"color","color":"a1b2c3f"}})", false},
    {"photo.make", R"({"folder":"f","photo":"p","network":"n","format":"reel","backdrop":{"kind":"color","color":"#a1b2c3"}})", false},
    {"photo.make", R"({"folder":"f","photo":"p","network":"n","format":"story","backdrop":{"kind":"generate","prompt":"  "}})", false},
    // kinds and template choices
    {"catalog.make", R"({"product_ids":["p"],"kinds":["post","post"]})", false},
    {"campaign.plan", R"({"title":"t","kinds":["post","post"],"from":"2026-01-01","to":"2026-01-31"})", true},
    {"recipe.save", R"({"title_fa":"t","kinds":["post","post"]})", true},
    {"catalog.make", R"({"product_ids":["p"],"kinds":["post"],"templates":{"post":["t1","t1"]}})", false},
    {"recipe.save", R"({"title_fa":"t","kinds":["post"],"templates":{"post":["t1","t1"]}})", true},
    {"recipe.save", R"({"title_fa":"t","kinds":["post"],"templates":{"reel":"t1"}})", false},
    {"catalog.make", R"({"product_ids":["p"],"kinds":["post"],"backdrop":{"style_id":""}})", false},
    {"campaign.plan", R"({"title":"t","kinds":["post"],"from":"2026-1-1","to":"2026-01-31"})", false},
    // team objects and assignees
    {"team.approval.request", R"({"title":"t","object_type":"workflow","object_id":"1","assignee_kind":"role","assignee":"editor"})", true},
    {"team.approval.request", R"({"title":"t","object_type":"flow","object_id":"1","assignee_kind":"role","assignee":"editor"})", false},
    {"team.task.create", R"({"title":"t","assignee_kind":"assistant","assignee":"x"})", false},
    {"team.task.create", R"({"title":"t","assignee_kind":"user","assignee":""})", false},
    {"team.task.create", R"({"title":"t","assignee_kind":"user","assignee":"u1"})", true},
    // folders
    {"comfy.adopt", R"({"folder":"/home/me/ComfyUI","comfy_dir":""})", true},
    {"comfy.adopt", R"({"folder":"/home/me/*"})", false},
    {"comfy.adopt", R"({"folder":"/home/me/what?"})", false},
    {"comfy.adopt", R"({"folder":"/h"})", false},
    // research notes
    {"research.note", R"({"summary":"s","source_url":"https://a.b","competitor_id":"c1","about":"prices"})", false},
    {"research.note", R"({"summary":"s","source_url":"https://a.b","competitor_id":"c1"})", true},
    {"research.note", R"({"summary":"s"})", false},
    {"research.note", R"({"summary":"s","assumption":true})", true},
    // web texts
    {"web.read", R"({"url":" https://a.b"})", false},
    {"web.read", R"({"url":"https://a.b "})", false},
    {"web.read", R"({"url":"ab"})", false},
    // catalogue corrections
    {"catalog.update", R"({"product_id":"p"})", false},
    {"catalog.update", R"({"product_id":"p","category":""})", true},
    {"catalog.update_price", R"({"product_id":"p"})", false},
    {"catalog.update_price", R"({"product_id":"p","price":" "})", false},
    {"catalog.merge", R"({"into":"a","from":["b","a"]})", false},
    {"catalog.merge", R"({"into":"a","from":["b","b"]})", true},
    // library
    {"library.stage", R"({"files":["a.jpg"],"stage":"edit"})", false},
    {"library.stage", R"({"files":["a.jpg"],"stage":"edit","color":"#000000"})", true},
    {"library.stage", R"({"files":["a.jpg"],"stage":"edit","color":"#000000","prompt":"p"})", false},
    {"library.stage", R"({"files":["a.jpg"],"stage":"cutout","prompt":"p"})", false},
    {"library.mark", R"({"files":["a.jpg"]})", false},
    {"library.mark", R"({"files":["a.jpg"],"priority":4})", false},
    {"library.list", R"({"limit":0})", false},
    {"library.list", R"({"states":["raw","shiny"]})", false},
    // support and onboarding
    {"support.ticket_draft", R"({"subject":"a\nb","body":"body","kind":"bug"})", false},
    {"support.ticket_draft", R"({"subject":"s","body":"  ab ","kind":"bug"})", false},
    {"onboarding.answer", R"({"id":"Goal","value":"x"})", false},
    {"onboarding.answer", R"({"id":"goal","value":"a\nb"})", true},
    {"onboarding.answer", R"({"id":"goal","value":"a\tb"})", false},
    {"brand.memory.search", R"({"kind":"note"})", false},
    {"tutorial.open", R"({"lesson":"intro-1"})", false},
    {"social.public", R"({"network":"instagram","who":"my brand"})", false},
    {"photo.queue.add", R"({"photo_step":"x1","caption":"c","title":"t","account_ids":["a"]})", false},
    {"photo.queue.add", R"({"photo_step":"s1","caption":"c","title":"t","account_ids":[]})", false},
    {"web.read_results", R"({"from_step":"s1000"})", false},
    {"web.read_results", R"({"from_step":"s1","count":4})", false},
    {"photo.in_template", R"({"session_id":"s","template_id":"t","attempt":0})", false},
    {"occasion.upcoming", R"({"horizon_days":366})", false},
    {"production.jobs", R"({"limit":101})", false},
};

TEST(AgentCheckToolCall, RulesTable) {
  for (const auto& c : kRules) EXPECT_EQ(call(c.tool, c.args).has_value(), c.ok) << c.tool << " " << c.args;
}

TEST(AgentCheckToolCall, LongQueriesAndMarkCounts) {
  std::string words;
  for (int i = 0; i < 150; ++i) words += i ? " a" : "a";  // 299 characters joined
  const std::string q = R"({"query":")" + words + R"("})";
  EXPECT_TRUE(call("help.search", q));
  EXPECT_FALSE(call("web.search", q));

  const auto marks = [](int n) {
    std::string m = R"({"session_id":"s","attempt":1,"marks":[)";
    for (int i = 0; i < n; ++i) m += std::string(i ? "," : "") + R"({"kind":"pin","x":0.5,"y":0.5})";
    return m + "]}";
  };
  EXPECT_TRUE(call("photo.fix.plan", marks(12)));
  EXPECT_FALSE(call("photo.fix.plan", marks(13)));

  const std::string id(99, 'a');
  EXPECT_FALSE(call("catalog.read", R"({"product_id":")" + id + R"(  "})"));
  EXPECT_TRUE(call("catalog.read", R"({"product_id":")" + id + R"( "})"));
}

}  // namespace
}  // namespace agent
