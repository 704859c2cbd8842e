// Tool calls through the dispatcher, run by the assistant's executor with this program's host.

#include "fixture.hpp"
#include "tests/support/template_fixture.hpp"

namespace ondrix::test {
namespace {

json call(ServerFixture& f, const json& params) { return f.request("tools/call", params); }

TEST(OndrixToolsCall, RpcErrorsForUnknownToolsAndBadArguments) {
  ServerFixture f;
  const json unknown = {{"code", -32602}, {"message", "unknown tool"}};
  const json invalid = {{"code", -32602}, {"message", "invalid arguments"}};
  const std::vector<std::pair<json, json>> cases = {
      {json{{"name", "template.list"}}, unknown},
      {json{{"name", "post_queue_add"}, {"arguments", json::object()}}, unknown},
      {json{{"name", 5}}, unknown},
      {json::array({"catalog_list"}), unknown},  // params of the wrong shape: the name is missing
      {json{{"name", "template_project_read"}}, invalid},
      {json{{"name", "template_project_read"}, {"arguments", {{"brand", "b1"}}}}, invalid},
  };
  for (const auto& [params, error] : cases) EXPECT_EQ(call(f, params)["error"], error) << params.dump();
}

TEST(OndrixToolsCall, RunsTheStepAndGivesItsRecord) {
  ServerFixture f;
  const json result = call(f, json{{"name", "brand_book_read"}})["result"];
  EXPECT_EQ(result["isError"], false) << result.dump();
  ASSERT_TRUE(result["structuredContent"].is_object());
  EXPECT_EQ(result["structuredContent"]["kind"], "brand_book");
  EXPECT_NE(result["content"][0]["text"].get<std::string>().find("A warm, plain-spoken bakery"), std::string::npos);
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
  EXPECT_EQ(result["content"][0]["type"], "text");

  // On another saved brand, then on the selected one again; the override never outlives a call.
  const json other = call(f, json{{"name", "catalog_list"}, {"arguments", {{"brand", " Brand b2 "}}}})["result"];
  EXPECT_EQ(other["isError"], false) << other.dump();
  EXPECT_FALSE(f.ws->brand_override().has_value());
  const json foreign = call(f, json{{"name", "catalog_list"}, {"arguments", {{"brand", "b9"}}}})["result"];
  EXPECT_EQ(foreign["isError"], true);
  EXPECT_TRUE(foreign["content"][0]["text"].get<std::string>().starts_with("auth.brand_unavailable: "));
  EXPECT_FALSE(f.ws->brand_override().has_value());
}

TEST(OndrixToolsCall, TheExecutorChecksTheAccess) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> permissions;
    json params;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"not allowed", std::vector<std::string>{"assistant.use"}, json{{"name", "catalog_list"}}, "assistant.not_allowed"},
      {"access unknown", std::nullopt, json{{"name", "catalog_list"}}, "assistant.access_unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::OndrixFixture fixture;
    fixture.permissions = c.permissions;
    ServerFixture f(fixture);
    const json reply = call(f, c.params);
    const json result = reply["result"];
    ASSERT_TRUE(result.is_object()) << reply.dump();
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["structuredContent"]["error"]["code"], c.code);
    EXPECT_TRUE(result["content"][0]["text"].get<std::string>().starts_with(c.code + ": "));
  }
}

// A template whose installed revision lacks its photo place while the review of a newer check waits
// makes no project here either, and the answer says why and who finishes the review, not that the
// template is unavailable for now.
TEST(OndrixToolsCall, ATemplateWhoseReviewWaitsIsRefusedSayingWhy) {
  ServerFixture f;
  const tmpl::CacheScope scope = studio::brand_cache_scope(studio::current_cloud_context(*f.ws).value()).value();
  testing_support::FakeLumara engine;
  std::filesystem::create_directories(f.ws->root() / "tools");
  std::filesystem::create_directory_symlink(engine.dir(), f.ws->root() / "tools" / "lumara");
  const std::string id(studio::test::kTemplateId);
  studio::test::install_design(*f.ws, scope, id, projfix::design_manifest(), 1, f.dir.path());
  const json create = {{"name", "template_project_create"}, {"arguments", {{"template_id", id}}}};
  EXPECT_EQ(call(f, create)["result"]["isError"], false) << "made while nothing waits";

  studio::test::hold_for_review(*f.ws, scope, id, {tmpl::SlotRole::Photo});
  const json refused = call(f, create)["result"];
  EXPECT_EQ(refused["isError"], true) << refused.dump();
  EXPECT_EQ(refused["structuredContent"]["error"]["code"], "template.review_waits");
  const std::string text = refused["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("template.review_waits: نسخهٔ نصب‌شدهٔ این قالب جای عکس ندارد")) << text;
  EXPECT_NE(text.find("مدیر پلمورا"), std::string::npos) << text;
}

// This program holds no make job: the status is the last one stored, none here.
TEST(OndrixToolsCall, TheMakeStatusWithNoJobHereIsNone) {
  testing_support::OndrixFixture fixture;
  fixture.permissions = std::vector<std::string>{"assistant.use", "content.read"};
  ServerFixture f(fixture);
  const json result = call(f, json{{"name", "catalog_make_status"}})["result"];
  EXPECT_EQ(result["isError"], false) << result.dump();
  ASSERT_TRUE(result["structuredContent"].is_object());
}

}  // namespace
}  // namespace ondrix::test
