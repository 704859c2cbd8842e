// The tool table's rows and builders, the listings made from them and the permission table.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/plan/schema.hpp"
#include "agent/plan/tool_call.hpp"
#include "agent/registry/listing.hpp"
#include "agent/registry/permissions.hpp"
#include "agent/registry/tools.hpp"
#include "json/value.hpp"
#include "schema_check.hpp"

namespace agent {
namespace {

using nlohmann::json;
using testing::schema_accepts;

// Goldens and failure messages share this one rendering, so both show a value in the same form.
std::string text(const json& v) { return pjson::value_to_text(v); }

// Looks up a row for tests that need one by name. An unknown name records a failure and yields the
// first row, so the caller still holds a valid reference and later failures on it follow from the
// first. ASSERT_NE can't be used here because it returns void.
const ToolDef& tool(std::string_view name) {
  const ToolDef* row = find_tool(name);
  EXPECT_NE(row, nullptr) << name;
  return row ? *row : kToolTable.front();
}

// Counts from 1: the row at index 11 gives 12. The subtraction only has meaning for an element of
// kToolTable itself, so callers must loop by reference; a copied row would give a meaningless
// number.
std::size_t row_number(const ToolDef& row) { return static_cast<std::size_t>(&row - kToolTable.data()) + 1; }

TEST(ToolRegistry, TheTablesShape) {
  // Row numbers from row_number, so they depend on table order. Inserting a row shifts each later
  // number: with a new row at 4, the entries 5, 11, 13 and so on must each go up by one.
  const std::set<std::size_t> no_args = {3,  5,  11, 13, 14, 17, 19, 20, 21, 22, 26, 27,  34, 37,
                                         38, 39, 40, 41, 45, 52, 55, 56, 57, 59, 60, 61,  63, 64,
                                         65, 66, 72, 74, 75, 76, 79, 82, 89, 95, 97, 102, 103};
  // The full set of rows that neither ask for confirmation nor are offered over MCP. It is
  // compared for equality, so a row joining or leaving this group must be changed here as well.
  const std::set<std::string_view> neither = {"page.fill",   "page.press",   "onboarding.answer",    "activity.recent",
                                              "usage.mine",  "credit.left",  "support.ticket_draft", "support.tickets",
                                              "usage.brand", "account.usage"};
  std::set<std::string_view> names;
  // Owns its strings because each underscored copy dies at the end of its loop pass, while the
  // other sets can hold views into the table.
  std::set<std::string> underscored_names;
  std::set<std::string_view> found_neither;
  std::size_t confirmed_changes = 0;
  for (const ToolDef& row : kToolTable) {
    const std::size_t n = row_number(row);
    EXPECT_TRUE(check_tool_name(row.name)) << row.name;
    // Names must stay distinct once dots become underscores. "support.ticket_draft" and a new
    // "support_ticket.draft" would differ as written, yet both turn into "support_ticket_draft".
    std::string underscored(row.name);
    std::replace(underscored.begin(), underscored.end(), '.', '_');
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(underscored_names.insert(underscored).second) << underscored;
    EXPECT_FALSE(row.description_fa.empty()) << row.name;
    // Confirmation follows the kind: TeamWrite rows must ask for it, and kinds other than
    // TeamWrite and Change must not. Change rows may go either way, so those that ask are counted
    // instead.
    if (row.kind == ToolKind::TeamWrite) {
      EXPECT_TRUE(row.needs_confirmation) << row.name;
    }
    if (row.kind != ToolKind::TeamWrite && row.kind != ToolKind::Change) {
      EXPECT_FALSE(row.needs_confirmation) << row.name;
    }
    if (!row.needs_confirmation && !row.offered_over_mcp) found_neither.insert(row.name);
    confirmed_changes += row.kind == ToolKind::Change && row.needs_confirmation;
    // The rows without arguments have both shared builders, always together; no other row has either.
    const bool bare = row.example == &empty_example;
    // Comparing two booleans checks both directions: a row with the shared example must have the
    // shared schema, and a row without it must not.
    EXPECT_EQ(bare, row.schema == &no_args_schema) << row.name;
    EXPECT_EQ(bare, no_args.count(n) == 1) << row.name << " (row " << n << ")";
  }
  EXPECT_EQ(found_neither, neither);
  EXPECT_EQ(confirmed_changes, 16u);
}

TEST(ToolRegistry, SharedBuildersAreTheOnesNamed) {
  // The flags tell whether the two rows hold the same builder function, not whether the built JSON
  // is equal. The web pair has both flags false but must still build equal schemas.
  const struct {
    const char *a, *b;
    bool example, schema;
  } pairs[] = {
      {"batch.read", "batch.run", true, false},        {"campaign.plan", "campaign.run", true, false},
      {"usage.mine", "usage.brand", true, true},       {"photo.fix.plan", "photo.fix.propose", false, true},
      {"brain.approvals", "brain.notes", false, true}, {"web.read", "web.brand_facts", false, false},
  };
  for (const auto& p : pairs) {
    const ToolDef &a = tool(p.a), &b = tool(p.b);
    // Compares function pointers; nothing is built here.
    EXPECT_EQ(a.example == b.example, p.example) << p.a;
    EXPECT_EQ(a.schema == b.schema, p.schema) << p.a;
    // Rows whose builders are their own still build equal schemas where the families say so.
    EXPECT_EQ(a.schema(), b.schema()) << p.a;
  }
  EXPECT_EQ(tool("photo.fix.plan").schema, &fix_plan_args_schema);
  // This pair shares only its schema builder, so the equality of the two examples has to be
  // checked on the built values.
  EXPECT_EQ(tool("photo.fix.plan").example(), tool("photo.fix.propose").example());
  // Apart from these, no two rows with arguments share a builder.
  std::set<JsonBuilder> examples, schemas;
  // A failed insert adds one, so a pair counts once and three rows on one builder would count
  // twice. The totals match the pairs above: batch, campaign and usage share examples; usage,
  // photo.fix and brain share schemas.
  std::size_t shared_examples = 0, shared_schemas = 0;
  for (const ToolDef& row : kToolTable) {
    // Rows without arguments share both builders on purpose and would swell both counts.
    if (row.example == &empty_example) continue;
    shared_examples += !examples.insert(row.example).second;
    shared_schemas += !schemas.insert(row.schema).second;
  }
  EXPECT_EQ(shared_examples, 3u);
  EXPECT_EQ(shared_schemas, 3u);
}

TEST(ToolRegistry, NamesMatchTheTypedCallsAndThePermissionTable) {
  std::set<std::string_view> table, calls(kToolCallNames.begin(), kToolCallNames.end()), permitted;
  for (const ToolDef& row : kToolTable) table.insert(row.name);
  std::size_t permission_rows = 0;
  for (const PermissionGroup& group : kToolPermissions) {
    // The order inside a group matters here: "assistant.use" has to come first. front() also needs
    // the list to hold at least one entry.
    EXPECT_EQ(group.needs.front(), "assistant.use");
    for (const auto name : group.tools) {
      EXPECT_TRUE(permitted.insert(name).second) << name << " is in two groups";
      ++permission_rows;
    }
  }
  // Together with the set comparison below, this puts each table row in exactly one permission
  // group.
  EXPECT_EQ(permission_rows, kToolRows);
  EXPECT_EQ(calls, table);
  EXPECT_EQ(permitted, table);
}

// Every keyword a tool schema may use; annotations ("description", "title", "default", "examples")
// are not among them.
bool only_vocabulary(const json& schema, std::string& where) {
  // On refusal, where names the first offending spot, even deep inside the schema, because a
  // failing inner call returns at once and leaves its text in place. On success it is left
  // untouched.
  static const std::set<std::string> kKeywords = {"type",          "minLength",    "maxLength", "pattern",
                                                  "enum",          "const",        "minimum",   "maximum",
                                                  "items",         "minItems",     "maxItems",  "uniqueItems",
                                                  "oneOf",         "properties",   "required",  "additionalProperties",
                                                  "maxProperties", "propertyNames"};
  // An empty object is refused too: in JSON Schema it accepts any value, so an argument declared
  // that way would go unchecked.
  if (!schema.is_object() || schema.empty()) {
    where = "not a schema: " + text(schema);
    return false;
  }
  for (const auto& [key, value] : schema.items()) {
    if (!kKeywords.count(key)) {
      where = key;
      return false;
    }
    // The keys below "properties" are argument names, not keywords, so the walk skips over them
    // and checks only their values.
    if (key == "properties") {
      for (const auto& [name, property] : value.items()) {
        if (!only_vocabulary(property, where)) return false;
      }
    } else if (key == "items" || key == "propertyNames" || (key == "additionalProperties" && !value.is_boolean())) {
      // additionalProperties is either a boolean, which needs no walk, or a schema for the extra
      // members, as in the "texts" argument of template.fill.
      if (!only_vocabulary(value, where)) return false;
    } else if (key == "oneOf") {
      for (const auto& alternative : value) {
        if (!only_vocabulary(alternative, where)) return false;
      }
    } else if (key == "required") {
      for (const auto& name : value) {
        // The contains check must come first: on a const json, operator[] with a missing key is
        // undefined behaviour.
        if (!schema.contains("properties") || !schema["properties"].contains(name.get<std::string>())) {
          where = "required " + text(name) + " is not a property";
          return false;
        }
      }
    }
  }
  return true;
}

TEST(ToolRegistry, TheWalkerRefusesWhatNoSchemaMayHold) {
  std::string where;
  EXPECT_TRUE(only_vocabulary(fix_plan_args_schema(), where)) << where;
  // Each entry has a single fault: an annotation on a property, one nested under "items", an
  // unlisted keyword, a required name without a property, and an annotation at the root. The
  // nested one is found only if the walk descends through both "properties" and "items".
  const json refused[] = {
      object_schema(json{{"a", json{{"type", "string"}, {"description", "x"}}}}, {}),
      object_schema(json{{"a", json{{"type", "string"}, {"default", ""}}}}, {}),
      object_schema(json{{"a", json{{"items", json{{"examples", json::array()}}}, {"type", "array"}}}}, {}),
      object_schema(json{{"a", json{{"format", "date"}, {"type", "string"}}}}, {}),
      object_schema(json{{"a", json{{"type", "string"}}}}, {"b"}),
      json{{"title", "x"}, {"type", "object"}},
  };
  for (const auto& schema : refused) EXPECT_FALSE(only_vocabulary(schema, where)) << text(schema);
  // An argument may be named like an annotation.
  EXPECT_TRUE(only_vocabulary(object_schema(json{{"title", id_string_schema()}}, {"title"}), where)) << where;
}

TEST(ToolRegistry, EveryRowsExampleAndSchema) {
  for (const ToolDef& row : kToolTable) {
    SCOPED_TRACE(row.name);
    const json schema = row.schema();
    const json example = row.example();
    std::string where;
    EXPECT_TRUE(only_vocabulary(schema, where)) << where;
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["additionalProperties"], false);
    // Fatal, because a member is added to a copy of the example further down, and doing that to an
    // array or a string throws.
    ASSERT_TRUE(example.is_object());
    EXPECT_TRUE(schema_accepts(schema, example)) << text(example);
    const auto call = parse_tool_args(row.name, example);
    // The call is dereferenced next, so a failed parse has to end the test here.
    ASSERT_TRUE(call.has_value()) << text(example);
    EXPECT_EQ(tool_call_name(*call), row.name);
    // A member the schema does not name is refused by the schema and by the reader.
    json extra = example;
    extra["zz_unknown"] = 1;
    EXPECT_FALSE(schema_accepts(schema, extra));
    EXPECT_FALSE(parse_tool_args(row.name, extra).has_value());
    // An empty "required" list is still written out, so the text of a schema without arguments is
    // fixed to the byte.
    if (row.example == &empty_example) {
      EXPECT_EQ(text(schema), R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
    }
  }
}

TEST(ToolRegistry, EveryBuilderCallGivesANewTree) {
  for (const ToolDef& row : kToolTable) {
    SCOPED_TRACE(row.name);
    for (const JsonBuilder build : {row.example, row.schema}) {
      json first = build();
      const json second = build();
      EXPECT_EQ(first, second);
      first["zz_changed"] = true;
      // Changes a nested object as well, so a part shared below the top level would show up too.
      if (first.contains("properties")) first["properties"]["zz_changed"] = true;
      EXPECT_NE(first, second);
      // A third build after the edits must still match the second: changes to one result must not
      // reach later calls.
      EXPECT_EQ(build(), second);
    }
  }
}

// Object members come out sorted by key, while arrays keep the builder's order. In
// template.project.export the properties read format, network, project_id, but "required" reads
// project_id, network, format. Reordering an array or changing a bound therefore breaks the text.
TEST(ToolRegistry, GoldenSchemaTexts) {
  const struct {
    const char* tool;
    const char* schema;
  } cases[] = {
      {"template.project.export",
       R"({"additionalProperties":false,"properties":{"format":{"maxLength":40,"minLength":1,"type":"string"},)"
       R"("network":{"maxLength":40,"minLength":1,"type":"string"},"project_id":{"maxLength":100,"minLength":1,"type":"string"}},)"
       R"("required":["project_id","network","format"],"type":"object"})"},
      {"page.fill",
       R"({"additionalProperties":false,"properties":{"field":{"maxLength":100,"minLength":1,"type":"string"},)"
       R"("value":{"oneOf":[{"maxLength":6000,"type":"string"},)"
       R"({"additionalProperties":false,"properties":{"from_step":{"pattern":"^s[0-9]{1,3}$","type":"string"}},"required":["from_step"],"type":"object"},)"
       R"({"additionalProperties":false,"properties":{"fact":{"pattern":"^[a-z][a-z0-9_]{1,24}$","type":"string"},)"
       R"("from_step":{"pattern":"^s[0-9]{1,3}$","type":"string"}},"required":["from_step","fact"],"type":"object"}]}},)"
       R"("required":["field","value"],"type":"object"})"},
      {"photo.make",
       R"({"additionalProperties":false,"properties":{"backdrop":{"oneOf":[)"
       R"({"additionalProperties":false,"properties":{"color":{"pattern":"^#[0-9a-fA-F]{6}$","type":"string"},"kind":{"const":"color"}},)"
       R"("required":["kind","color"],"type":"object"},)"
       R"({"additionalProperties":false,"properties":{"kind":{"const":"generate"},"prompt":{"maxLength":1200,"minLength":1,"type":"string"}},)"
       R"("required":["kind","prompt"],"type":"object"}]},)"
       R"("folder":{"maxLength":100,"minLength":1,"type":"string"},"format":{"enum":["post","story"]},)"
       R"("network":{"maxLength":40,"minLength":1,"type":"string"},"photo":{"maxLength":100,"minLength":1,"type":"string"}},)"
       R"("required":["folder","photo","network","format","backdrop"],"type":"object"})"},
      {"template.fill",
       R"({"additionalProperties":false,"properties":{"folder":{"maxLength":100,"minLength":1,"type":"string"},)"
       R"("format":{"enum":["post","story"]},"network":{"maxLength":40,"minLength":1,"type":"string"},)"
       R"("photo":{"maxLength":100,"minLength":1,"type":"string"},"template_id":{"maxLength":100,"minLength":1,"type":"string"},)"
       R"("texts":{"additionalProperties":{"maxLength":500,"type":"string"},"maxProperties":8,)"
       R"("propertyNames":{"enum":["title","subtitle","price","cta","description","text","size"]},"type":"object"}},)"
       R"("required":["template_id","network","format"],"type":"object"})"},
      {"brand.knowledge",
       R"({"additionalProperties":false,"properties":{"ask":{"maxLength":300,"type":"string"},)"
       R"("state":{"enum":["all","candidate","needs_scope","approved","suspended","stale","retired"],"type":"string"}},)"
       R"("required":[],"type":"object"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(tool(c.tool).schema()), c.schema) << c.tool;
}

TEST(ToolRegistry, TitlesAndDescriptionsAreShownWithTheirJoiners) {
  // The Persian literals here contain zero-width non-joiners, which many editors don't show.
  // Retyping one without them, or with a plain space, makes the comparison fail.
  EXPECT_EQ(tool("models.connections").title_fa, "خواندن مدل‌ها و اتصال‌های پلمورا");
  EXPECT_NE(tool("page.fill").description_fa.find("صفحه‌ای که کاربر می‌بیند"),
            std::string_view::npos);
  // The descriptions quote JSON and tool names as the model must write them.
  EXPECT_NE(tool("page.fill").description_fa.find(R"({"from_step":"s1"})"), std::string_view::npos);
  EXPECT_NE(tool("brand.contact.save").description_fa.find(R"({"from_step": ..., "fact": "phone"})"),
            std::string_view::npos);
}

TEST(ToolPermissions, WhoMayUseWhat) {
  using Perms = std::optional<std::vector<std::string>>;
  const Perms use_only = std::vector<std::string>{"assistant.use"};
  const Perms readers = std::vector<std::string>{"content.read", "assistant.use"};
  // Lacks "assistant.use", so template.list is refused even though "content.read" is there.
  const Perms no_use = std::vector<std::string>{"content.read", "content.create", "brand.read"};
  const struct {
    const char* tool;
    Perms perms;
    bool allowed;
  } cases[] = {
      {"tutorial.list", use_only, true},
      {"template.list", use_only, false},
      {"template.list", readers, true},
      {"template.project.create", readers, false},
      {"template.list", no_use, false},
      {"template.list", std::nullopt, false},
      {"tutorial.list", std::vector<std::string>{}, false},
      {"post.queue.add", std::vector<std::string>{"assistant.use", "content.create"}, false},
      {"post.queue.add", std::vector<std::string>{"assistant.use", "content.submit"}, true},
      {"campaign.run", std::vector<std::string>{"assistant.use", "content.create"}, false},
      {"campaign.run", std::vector<std::string>{"calendar.manage", "content.create", "assistant.use"}, true},
      {"no.such_tool", use_only, false},
      {"tutorial_list", use_only, false},
      {"Tutorial.list", use_only, false},
  };
  // All needs of a group must be held, in any order: campaign.run passes with "assistant.use"
  // listed last. No list and an empty list are both refused, and names must match exactly, so
  // "tutorial_list" and "Tutorial.list" find nothing.
  for (const auto& c : cases) EXPECT_EQ(tool_allowed(c.tool, c.perms), c.allowed) << c.tool;
}

TEST(ToolPermissions, TheRegistryOfThePlannersPrompt) {
  const json eight = registry_entries(std::vector<std::string>{"assistant.use"});
  std::vector<std::string> names;
  for (const auto& entry : eight) names.push_back(entry["tool"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"tutorial.list", "tutorial.open", "comfy.updates", "comfy.status",
                                      "setup.checklist", "localai.status", "onboarding.read", "secretary.today"}));
  // With nothing permitted the result is an empty array, not null.
  EXPECT_EQ(registry_entries(std::nullopt), json::array());
  EXPECT_EQ(registry_entries(std::vector<std::string>{"content.read", "brain.read"}), json::array());

  // Members in key order, the schema under "args".
  const std::string open = text(eight[1]);
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(
      open.rfind(
          R"({"args":{"additionalProperties":false,"properties":{"lesson":{"pattern":"^[a-z_]{1,40}$","type":"string"}},)",
          0),
      0u)
      << open;
  EXPECT_NE(open.find(R"(,"description":")"), std::string::npos);
  // The expected tail is 52 characters long, and its first quote closes the description. A change
  // to this literal needs a new count.
  EXPECT_EQ(open.substr(open.size() - 52), R"(","needs_confirmation":false,"tool":"tutorial.open"})");

  // Joins the needs of all groups. "assistant.use" repeats once per group, and repeats must do no
  // harm.
  std::vector<std::string> every;
  for (const PermissionGroup& group : kToolPermissions)
    every.insert(every.end(), group.needs.begin(), group.needs.end());
  const json all = registry_entries(every);
  // Fatal, because the loop indexes by table row and reading past the end of a const json array is
  // undefined.
  ASSERT_EQ(all.size(), kToolRows);
  for (std::size_t i = 0; i < kToolRows; ++i) {
    EXPECT_EQ(all[i]["tool"], kToolTable[i].name);
    // The right side has to be a bool: a JSON boolean never equals a JSON number, so true and 1
    // would differ.
    EXPECT_EQ(all[i]["needs_confirmation"], kToolTable[i].needs_confirmation != 0);
  }
}

TEST(ToolList, AllRowsInTableOrder) {
  // Takes no permissions, so the whole table is listed, unlike registry_entries.
  const auto infos = tool_infos();
  ASSERT_EQ(infos.size(), kToolRows);
  for (std::size_t i = 0; i < kToolRows; ++i) {
    EXPECT_EQ(infos[i].name, kToolTable[i].name);
    EXPECT_EQ(infos[i].description, kToolTable[i].description_fa);
    EXPECT_EQ(infos[i].parameters, kToolTable[i].schema());
    EXPECT_EQ(infos[i].needs_approval, kToolTable[i].needs_confirmation != 0);
  }
  // Index 11 is row 12. The outer members keep a fixed order of name, description, parameters,
  // needs_approval, whereas keys inside the parameters are sorted.
  const std::string written = pjson::to_text(infos[11]);
  EXPECT_EQ(written.rfind(R"({"name":"post.queue.add","description":")", 0), 0u);
  EXPECT_NE(written.find(R"(","parameters":{"additionalProperties":false,)"), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 23), R"(,"needs_approval":true})");
}

}  // namespace
}  // namespace agent
