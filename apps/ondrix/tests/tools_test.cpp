// The tool list for the person's access, the input schemas, and tool calls up to the plan run:
// the tool's name, the brand, the plan check, the brand override and the results.

#include <fstream>
#include <set>
#include <sstream>

#include "agent/registry/permissions.hpp"
#include "agent/registry/tools.hpp"
#include "context/common/cloud_context.hpp"
#include "records/signin.hpp"
#include "workspace/settings.hpp"
#include "fixture.hpp"
#include "workspace/selected_brand.hpp"
#include "testing/tree_path.hpp"

namespace ondrix::test {
namespace {

// Order and duplicates are lost in the set, so a check on how many tools there are has to count
// the list itself.
std::set<std::string> names_of(const json& tools) {
  std::set<std::string> out;
  for (const json& t : tools) out.insert(t["name"].get<std::string>());
  return out;
}

// The permissions go straight to tool_entries, with no server or workspace between. Unknown access
// and known access without assistant.use come to the same empty list, even when the content
// permissions are there.
TEST(OndrixToolList, FollowsThePersonsAccess) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> permissions;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    // Asks for exactly an empty array. The absent names alone could not show that, since they
    // would pass with other tools still in the list.
    bool empty = false;
  };
  const std::vector<Case> cases = {
      {"no access known", std::nullopt, {}, {}, true},
      {"without assistant.use", std::vector<std::string>{"content.read", "content.create"}, {}, {}, true},
      {"reading only", std::vector<std::string>{"assistant.use", "content.read"}, {"template_list"},
       {"template_project_create"}},
      {"reading and making", std::vector<std::string>{"assistant.use", "content.read", "content.create"},
       {"template_list", "template_project_create"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json tools = tool_entries(c.permissions);
    if (c.empty) {
      EXPECT_EQ(tools, json::array());
    }
    const auto names = names_of(tools);
    for (const auto& n : c.present) EXPECT_TRUE(names.contains(n)) << n;
    for (const auto& n : c.absent) EXPECT_FALSE(names.contains(n)) << n;
  }
}

TEST(OndrixToolList, OffersTheMcpRowsWithHintsAndTheBrandArgument) {
  // Every permission any row needs: the whole offered set.
  std::set<std::string> all;
  // A row for which tool_permissions gives no value adds nothing here. Permissions that several
  // rows share are kept once by the set.
  for (const agent::ToolDef& row : agent::kToolTable)
    if (auto needs = agent::tool_permissions(row.name)) {
      for (auto p : *needs) all.emplace(p);
    }
  const json tools = tool_entries(std::vector<std::string>(all.begin(), all.end()));
  // The flag adds 0 or 1, so this counts the rows marked for MCP. The number is pinned twice, for
  // the table and for the list made of it: a row newly offered changes both, and a row marked but
  // left out of the list fails the second check alone.
  std::size_t offered = 0;
  for (const agent::ToolDef& row : agent::kToolTable) offered += row.offered_over_mcp;
  EXPECT_EQ(offered, 73u);
  ASSERT_EQ(tools.size(), 73u);
  const auto names = names_of(tools);
  EXPECT_TRUE(names.contains("catalog_make_status"));
  EXPECT_FALSE(names.contains("post_queue_add"));
  EXPECT_FALSE(names.contains("page_fill"));
  for (const json& t : tools) {
    const std::string name = t["name"];
    SCOPED_TRACE(name);
    // Tools have a dotted name inside the program and one with underscores here: template_list is
    // the plan's template.list.
    EXPECT_EQ(name.find('.'), std::string::npos);
    EXPECT_FALSE(t["annotations"]["destructiveHint"].get<bool>());
    EXPECT_EQ(t["annotations"]["title"], t["title"]);
    const json& schema = t["inputSchema"];
    ASSERT_TRUE(schema["properties"].is_object());
    EXPECT_EQ(schema["properties"]["brand"]["type"], "string");
    // A schema may have no required list at all. Where it has one, the brand must stay out of it,
    // since a call without a brand runs on the selected one.
    if (schema.contains("required")) {
      for (const json& r : schema["required"]) EXPECT_NE(r, "brand");
    }
    // The whole key list is compared, in alphabetical order, so a member added to an entry fails
    // here as well as one that is missing.
    EXPECT_EQ(std::vector<std::string>({"annotations", "description", "inputSchema", "name", "title"}),
              [&] {
                std::vector<std::string> keys;
                for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
                return keys;
              }());
  }
  // Gives the tool's annotations, not its entry. A name not in the list gives null, on which the
  // get<bool>() calls below throw, so a missing tool cannot pass for a hint that is false.
  const auto find = [&](const std::string& n) {
    for (const json& t : tools)
      if (t["name"] == n) return t["annotations"];
    return json();
  };
  // The title is taken from the entry itself, so this fixes the four hints and that there are no
  // others, but not the title's words.
  EXPECT_EQ(find("web_search"), (json{{"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", true},
                                      {"readOnlyHint", false}, {"title", find("web_search")["title"]}}));
  EXPECT_TRUE(find("template_list")["readOnlyHint"].get<bool>());
  EXPECT_TRUE(find("template_list")["idempotentHint"].get<bool>());
  EXPECT_FALSE(find("template_list")["openWorldHint"].get<bool>());
  EXPECT_TRUE(find("photo_fix_plan")["openWorldHint"].get<bool>());
  EXPECT_FALSE(find("tasks_add")["readOnlyHint"].get<bool>());
}

TEST(OndrixToolList, ListsForTheSelectedBrandsCachedAccess) {
  ServerFixture f;
  // The cursor sent here does not keep either tool out of the answer.
  const auto names = names_of(f.request("tools/list", json{{"cursor", "x"}})["result"]["tools"]);
  EXPECT_TRUE(names.contains("template_list"));
  EXPECT_TRUE(names.contains("brand_book_read"));
  testing_support::OndrixFixture unknown;
  unknown.permissions.reset();
  ServerFixture g(unknown);  // no cached access and no session: nothing is known
  // Unknown access is answered with a result holding an empty list, not with an RPC error.
  EXPECT_EQ(g.request("tools/list")["result"], (json{{"tools", json::array()}}));
}

TEST(OndrixInputSchema, AddsTheBrandOnlyToObjectProperties) {
  // The expected brand member is taken from the function's own answer for empty properties, so the
  // cases below test where it is put. What it says is checked apart, after the loop.
  const json brand = tool_input_schema(json{{"properties", json::object()}})["properties"]["brand"];
  // A brand property the schema has already, here a number, is replaced by the added one. A schema
  // with no properties, with properties that are not an object, or that is no object itself comes
  // back unchanged. The required list stays as it was.
  const std::vector<std::pair<json, json>> cases = {
      {json{{"type", "object"}, {"properties", {{"a", {{"type", "integer"}}}}}, {"required", {"a"}}},
       json{{"type", "object"}, {"properties", {{"a", {{"type", "integer"}}}, {"brand", brand}}}, {"required", {"a"}}}},
      {json{{"properties", {{"brand", {{"type", "number"}}}}}}, json{{"properties", {{"brand", brand}}}}},
      {json{{"type", "object"}}, json{{"type", "object"}}},
      {json{{"properties", json::array()}}, json{{"properties", json::array()}}},
      {json("text"), json("text")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tool_input_schema(in), out) << in.dump();
  EXPECT_EQ(brand["type"], "string");
  EXPECT_TRUE(brand["description"].get<std::string>().starts_with("Optional: the id or exact name"));
}

// A plan runner that records what it was given.
struct Seen {
  // Zero after a call shows that it was refused before the plan was run.
  int runs = 0;
  std::string tool;
  json args;
  std::string brand_id;
  // Copied while the step runs, because the override is gone again by the time the call returns.
  std::optional<workspace::SelectedBrand> override_during;
  // What the runner answers with; a test sets it before its call. Left as it is, it stands for a
  // step that gave nothing.
  StepOutcome outcome = std::monostate{};
};
// The runner is a plain function with no state of its own, so it finds the current test's record
// through this pointer. It is null outside an OndrixToolCall test, and the runner does not check
// for that.
Seen* seen = nullptr;

// Runs nothing: it notes the first step's tool, the context's brand and the workspace's override,
// then gives back the outcome the test chose. A plan with no steps makes at(0) throw.
StepOutcome recording_runner(const Server& server, const agent::ValidPlan& plan, const studio::CloudContext& ctx,
                             const std::string&) {
  ++seen->runs;
  seen->tool = agent::tool_call_name(plan.steps.at(0).call);
  seen->brand_id = ctx.brand_id;
  seen->override_during = server.ws.brand_override();
  return seen->outcome;
}

// Points the runner at this test's record for as long as the test lives, and clears the pointer
// before the record is destroyed.
class OndrixToolCall : public ::testing::Test {
 protected:
  OndrixToolCall() { seen = &record; }
  ~OndrixToolCall() override { seen = nullptr; }
  // There are two levels of failure. An error in the Result is an RPC error; a tool that was
  // refused or failed is still a value, with isError true in it. So has_value() alone does not
  // mean that the tool did its work.
  core::Result<json, RpcError> call(const std::string& name, const json& args) {
    return call_tool(*f.server, name, args, recording_runner);
  }
  ServerFixture f;
  Seen record;
};

TEST_F(OndrixToolCall, UnknownToolsAndBadArgumentsAreRpcErrors) {
  const RpcError unknown{kInvalidParams, "unknown tool"};
  const RpcError invalid{kInvalidParams, "invalid arguments"};
  struct Case {
    const char* name;
    json args;
    RpcError error;
  };
  // Names are matched exactly, letter case included, and the dotted inner name is refused too. A
  // known tool with a missing, mistyped or extra argument gets the other message.
  const std::vector<Case> cases = {
      {"template.list", json::object(), unknown},
      {"post_queue_add", json::object(), unknown},  // needs confirmation: not offered
      {"page_fill", json::object(), unknown},
      {"", json::object(), unknown},
      {"Template_list", json::object(), unknown},
      {"template_project_read", json::object(), invalid},  // its id is required
      {"template_project_read", json{{"project_id", 5}}, invalid},
      {"template_list", json{{"unknown_member", 1}}, invalid},
  };
  for (const Case& c : cases) {
    // The parentheses make the right side a std::string first; two character pointers could not be
    // added.
    SCOPED_TRACE(c.name + (" " + c.args.dump()));
    const auto r = call(c.name, c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  // The record is not reset between the cases, so this holds for all of them together.
  EXPECT_EQ(record.runs, 0);
}

TEST_F(OndrixToolCall, TheBrandArgumentChoosesOneSavedBrand) {
  // The second brand's name is the third one's id, which makes "b3" fit two brands. The third
  // belongs to another tenant and can still be chosen by its name.
  ASSERT_TRUE(workspace::set_setting(*f.ws, "brands", std::vector<studio::Brand>{
      [] { studio::Brand b; b.id = "b1"; b.tenant_id = "t1"; b.name = "Name"; return b; }(),
      [] { studio::Brand b; b.id = "b2"; b.tenant_id = "t1"; b.name = "b3"; return b; }(),
      [] { studio::Brand b; b.id = "b3"; b.tenant_id = "t2"; b.name = "Third"; return b; }(),
  }).has_value());
  struct Case {
    json brand;
    std::string chosen;  // empty: refused
  };
  // An id or a name counts once the spaces around it are gone, so " Name " is b1, while "name"
  // differs in letter case and is refused. A text that fits two brands is refused rather than
  // settled in favour of the id.
  const std::vector<Case> cases = {
      {"b1", "b1"}, {" Name ", "b1"}, {"Third", "b3"}, {"name", ""}, {"  ", ""}, {"", ""}, {5, ""}, {nullptr, ""},
      {"b3", ""},  // one brand's id and another's name
      {"b9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brand.dump());
    // Assigned in place, so the runner's pointer stays good while the count starts again from
    // zero.
    record = {};
    const auto r = call("template_list", json{{"brand", c.brand}});
    // A brand of the wrong type, 5 or null, also comes back as a tool result and not as the
    // "invalid arguments" RPC error. Null is not taken as a call without a brand.
    ASSERT_TRUE(r.has_value());
    if (c.chosen.empty()) {
      EXPECT_EQ((*r)["isError"], true);
      EXPECT_EQ((*r)["structuredContent"]["error"]["code"], "auth.brand_unavailable");
      EXPECT_EQ(record.runs, 0);
    } else {
      EXPECT_EQ(record.runs, 1);
      // The context's brand and the workspace's override reach the runner by separate ways, and
      // both must name the chosen brand.
      EXPECT_EQ(record.brand_id, c.chosen);
      ASSERT_TRUE(record.override_during.has_value());
      EXPECT_EQ(record.override_during->brand_id, c.chosen);
    }
    EXPECT_FALSE(f.ws->brand_override().has_value()) << "the override is cleared after every call";
  }
  // The next call without a brand runs on the selected one, with no override.
  record = {};
  ASSERT_TRUE(call("template_list", json::object()).has_value());
  EXPECT_EQ(record.brand_id, "b1");
  EXPECT_FALSE(record.override_during.has_value());
  EXPECT_EQ(record.tool, "template.list");
  // Read from the workspace again: the calls on other brands have not changed the stored
  // selection. The read has to succeed and also hold a brand.
  auto selected = workspace::read_selected_brand(*f.ws);
  ASSERT_TRUE(selected && *selected);
  EXPECT_EQ((*selected)->brand_id, "b1");
}

TEST_F(OndrixToolCall, OutcomesBecomeToolResults) {
  // The same record as JSON and as text. The expected result below holds it twice, escaped inside
  // the content's text and as an object in structuredContent.
  record.outcome = StepOutput{json{{"kind", "brand_book"}, {"n", 1}}, R"({"kind":"brand_book","n":1})"};
  auto r = call("template_list", nullptr);  // arguments that are not an object are used unchanged
  ASSERT_FALSE(r.has_value());              // and the plan check refuses null
  r = call("template_list", json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(pjson::value_to_text(*r),
            R"({"content":[{"text":"{\"kind\":\"brand_book\",\"n\":1}","type":"text"}],"isError":false,)"
            R"("structuredContent":{"kind":"brand_book","n":1}})");

  // An error from the step is a tool result too: its text is the code, a colon and the catalogue's
  // sentence.
  record.outcome = ipc::IpcError(ipc::IpcError::AssistantNotAllowed);
  r = call("template_list", json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["isError"], true);
  EXPECT_TRUE((*r)["content"][0]["text"].get<std::string>().starts_with("assistant.not_allowed: نقش شما"));

  // A step that ends with neither output nor error is told as a tool that is not available this
  // way.
  record.outcome = std::monostate{};
  r = call("template_list", json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["structuredContent"]["error"]["code"], "assistant.tool_unavailable");
}

TEST_F(OndrixToolCall, NoSelectedBrandOrABadServerIsTheContextsError) {
  studio::Settings settings = studio::default_settings();
  settings.server_url = "http://insecure.test";
  ASSERT_TRUE(workspace::set_setting(*f.ws, studio::kAppSettingsKey, settings).has_value());
  const auto r = call("template_list", json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["structuredContent"]["error"]["code"], "server.invalid_origin");
  // The server address is refused while the context is made, before the runner is reached.
  EXPECT_EQ(record.runs, 0);
  EXPECT_FALSE(f.ws->brand_override().has_value());

  testing_support::OndrixFixture unselected;
  unselected.selected.reset();
  ServerFixture g(unselected);
  // Called directly, since the fixture's call() goes to the first server, whose address was
  // spoiled above. No selected brand gives the same code as a brand argument that fits none.
  const auto none = call_tool(*g.server, "template_list", json::object(), recording_runner);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ((*none)["structuredContent"]["error"]["code"], "auth.brand_unavailable");
}

TEST(OndrixToolErrorResult, FillsTheCataloguesMessage) {
  // The limit is written into the sentence and also stays a number in params, for a client that
  // reads the structured error.
  const json limit = tool_error_result(ipc::IpcError::assistant_request_too_long(2000));
  EXPECT_EQ(pjson::value_to_text(limit),
            R"({"content":[{"text":"assistant.request_too_long: درخواست بیش از اندازه بلند است؛ حداکثر 2000 نویسه بنویسید.","type":"text"}],)"
            R"("isError":true,"structuredContent":{"error":{"code":"assistant.request_too_long","params":{"limit":2000}}}})");
  const json brand = tool_error_result(ipc::IpcError::BrandUnavailable);
  EXPECT_EQ(brand["content"][0]["text"],
            "auth.brand_unavailable: این برند در فهرست برند‌های شما نیست. دوباره وارد شوید و برند را از فهرست انتخاب کنید.");
  EXPECT_EQ(tool_error_result(ipc::IpcError::AssistantToolUnavailable)["content"][0]["text"],
            "assistant.tool_unavailable: این کار از این راه ممکن نیست. آن را از صفحهٔ خودش در استودیو انجام دهید.");
  // A template whose review waits: the sentence of the templates page, not the bare code's; it says
  // who finishes the review and where, since the page it names is an administrator's only.
  EXPECT_EQ(tool_error_result(ipc::IpcError::TemplateReviewWaits)["content"][0]["text"],
            "template.review_waits: نسخهٔ نصب‌شدهٔ این قالب جای عکس ندارد و نسخهٔ تازه‌اش منتظر بررسی است؛ "
            "تا آن بررسی تمام نشود، طرح تازه‌ای از این قالب ساخته نمی‌شود. "
            "بررسی را مدیر پلمورا در صفحهٔ «افزودن قالب» تمام می‌کند؛ اگر مدیر پلمورا نیستید، از او بخواهید.");
  // With two values given, no brace may be left in the sentence: each placeholder has been filled.
  EXPECT_EQ(tool_error_result(ipc::IpcError::image_ai_gpu_busy(10, 20))["content"][0]["text"].get<std::string>().find("{"),
            std::string::npos);

  const std::string not_done = "این کار انجام نشد.";
  const json catalogue = {{"a.b", {{"message", "x {n} y {n} {m}"}}}, {"c.d", {{"message", 5}}}, {"app.unknown", {{"message", "u"}}}};
  // Every {n} is replaced, not just the first, and values go in as JSON text: 7 stays 7, while "s"
  // keeps its quotes. Params that are no object leave the placeholders standing. A text code
  // without a usable message gives the general sentence; only a code that is no text falls back to
  // app.unknown.
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"code", "a.b"}, {"params", {{"n", 7}, {"m", "s"}}}}, R"(x 7 y 7 "s")"},
      {json{{"code", "a.b"}, {"params", json::array()}}, "x {n} y {n} {m}"},
      {json{{"code", "c.d"}, {"params", json::object()}}, not_done},
      {json{{"code", "missing.code"}, {"params", json::object()}}, not_done},
      {json{{"code", 5}, {"params", json::object()}}, "u"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(render_error(catalogue, error), message) << error.dump();
}

TEST(OndrixErrorCatalogue, HoldsEveryCodeInVariantOrderAsTheNativeTable) {
  // A file that cannot be opened reads as empty text, on which the parse below throws.
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The ordered kind of JSON keeps the rows as the file has them. They are matched with the native
  // table by position, which sorted keys would upset.
  const auto rows = nlohmann::ordered_json::parse(read(testing_support::tree_path(PELMORA_ERROR_ROWS)));
  // Stops the test on a different count, since the loop steps through the native table by index
  // without a check of its own.
  ASSERT_EQ(rows.size(), ipc::kIpcErrorCount);
  std::size_t i = 0;
  for (const auto& [code, row] : rows.items()) {
    SCOPED_TRACE(code);
    const ipc::IpcErrorInfo& info = ipc::kIpcErrorTable[i++];
    EXPECT_EQ(code, info.code);
    EXPECT_EQ(row["variant"], info.name);
    ASSERT_TRUE(row["message"].is_string());
    std::vector<std::string> params;
    if (row.contains("params"))
      for (const auto& [name, bounds] : row["params"].items()) {
        params.push_back(name);
        EXPECT_LE(bounds["min"].get<std::int64_t>(), bounds["max"].get<std::int64_t>());
      }
    // Only the first field_count places of the fields are in use. The names must be in the same
    // order as the row's params, and a row without params needs a count of zero.
    EXPECT_EQ(params, std::vector<std::string>(info.fields.begin(), info.fields.begin() + info.field_count));
  }
  // The compiled-in copy is the same document.
  EXPECT_EQ(error_catalogue().size(), ipc::kIpcErrorCount);
  // One row's bounds are looked at as well, because the same number of codes alone would not show
  // that their contents came along.
  EXPECT_EQ(error_catalogue()["photo.carousel_size"]["params"]["max"], (json{{"max", 100}, {"min", 1}}));
}

}  // namespace
}  // namespace ondrix::test
