// Every tool an outside client may call, with the arguments a stranger's page could put into its
// mouth: empty, control characters, bidirectional overrides, paths out of the workspace, numbers at
// and past every edge, empty and long lists. Each call must end in a tool result (success or a
// flagged error) or in "invalid arguments"; none may crash, throw or leave the brand override set.

#include <functional>
#include <limits>
#include <set>

#include "agent/registry/permissions.hpp"
#include "agent/registry/tools.hpp"
#include "fixture.hpp"

namespace ondrix::test {
namespace {

// Every permission some tool needs, so that each call gets past the access check.
std::vector<std::string> every_permission() {
  std::set<std::string> all;
  for (const agent::PermissionGroup& group : agent::kToolPermissions)
    for (std::string_view p : group.needs) all.emplace(p);
  return {all.begin(), all.end()};
}

const std::vector<json>& hostile_texts() {
  static const std::vector<json> texts = {
      "",
      " \t\n",
      std::string("a\0b\x01\x1b[31m\x7f", 9),
      "\u202e\u200fسلام\u202dabc\u2066",
      "../../../../../../etc/passwd",
      "/etc/passwd",
      "%2e%2e/%2e%2e/x",
      "'; DROP TABLE products; --",
      std::string(5000, 'x'),
  };
  return texts;
}

const std::vector<json>& hostile_numbers() {
  static const std::vector<json> numbers = {
      0, -1, 4294967296LL, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
      1e300, -1e300, 0.5};
  return numbers;
}

// The example with one leaf (found by its JSON pointer) changed into each hostile value of its kind,
// lists emptied and grown, and objects emptied.
std::vector<json> variants_of(const json& example) {
  std::vector<json> out = {example, json::object()};
  const json flat = example.flatten();
  for (const auto& [pointer, leaf] : flat.items()) {
    const json::json_pointer where(pointer);
    const std::vector<json>* values = nullptr;
    if (leaf.is_string()) values = &hostile_texts();
    if (leaf.is_number()) values = &hostile_numbers();
    if (values) {
      for (const json& v : *values) {
        json changed = example;
        changed[where] = v;
        out.push_back(std::move(changed));
      }
    }
  }
  std::function<void(const json&, const json::json_pointer&)> lists = [&](const json& node, const json::json_pointer& at) {
    if (node.is_array()) {
      json emptied = example;
      emptied[at] = json::array();
      out.push_back(std::move(emptied));
      if (!node.empty()) {
        json grown = example;
        grown[at] = json::array();
        for (int i = 0; i < 500; ++i) grown[at].push_back(node.front());
        out.push_back(std::move(grown));
      }
      for (std::size_t i = 0; i < node.size(); ++i) lists(node[i], at / i);
    } else if (node.is_object()) {
      if (!at.empty()) {
        json emptied = example;
        emptied[at] = json::object();
        out.push_back(std::move(emptied));
      }
      for (const auto& [key, value] : node.items()) lists(value, at / key);
    }
  };
  lists(example, json::json_pointer());
  return out;
}

TEST(OndrixHostileArguments, EveryOfferedToolAnswersEveryArgumentWithAResultOrInvalidArguments) {
  testing_support::OndrixFixture fixture;
  fixture.permissions = every_permission();
  ServerFixture f(fixture);
  std::size_t ran = 0;
  for (const agent::ToolDef& row : agent::kToolTable) {
    // The model's tools would wait on a model of this PC; their arguments pass the same reader.
    if (!row.offered_over_mcp || row.kind == agent::ToolKind::ModelCall) continue;
    for (const json& args : variants_of(row.example())) {
      SCOPED_TRACE(std::string(row.name) + " " + args.dump().substr(0, 300));
      const json reply = f.request("tools/call", {{"name", mcp_tool_name(row.name)}, {"arguments", args}});
      EXPECT_FALSE(f.ws->brand_override().has_value());
      if (reply.contains("error")) {
        EXPECT_EQ(reply["error"], (json{{"code", -32602}, {"message", "invalid arguments"}}));
        continue;
      }
      ++ran;
      const json& result = reply["result"];
      ASSERT_TRUE(result.is_object()) << reply.dump();
      ASSERT_TRUE(result["isError"].is_boolean());
      EXPECT_TRUE(result["structuredContent"].is_object());
      if (result["isError"] == true) {
        // A failure names a code of the catalogue, never an unknown one.
        const std::string code = result["structuredContent"]["error"]["code"];
        EXPECT_FALSE(code.empty());
        EXPECT_TRUE(result["content"][0]["text"].get<std::string>().starts_with(code + ": "));
      }
    }
  }
  EXPECT_GT(ran, 0u);
}

}  // namespace
}  // namespace ondrix::test
