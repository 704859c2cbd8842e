// The tool table's rows. Titles and descriptions are shown to people and read by the language model;
// names are the ids plans and MCP clients use.

#include "agent/registry/tools.hpp"

#include "agent/plan/schema.hpp"
#include "agent/plan/tool_call.hpp"
#include "registry/builders.hpp"
#include "registry/descriptions.hpp"

namespace agent {

namespace b = builders;
namespace d = descriptions;

nlohmann::json empty_example() { return nlohmann::json::object(); }

constinit const std::array<ToolDef, kToolRows> kToolTable = {{
#define TOOL_CALL(name, args, title_fa, description_fa, example, schema, est_seconds, kind, confirm, mcp, group) \
  ToolDef{name, title_fa, description_fa, example, schema, est_seconds, ToolKind::kind, confirm, mcp},
#include "agent/plan/tool_calls.inc"
}};
static_assert(kToolRows == kToolCount, "one tool table row per typed call");

const ToolDef* find_tool(std::string_view name) noexcept {
  for (const ToolDef& row : kToolTable) {
    if (row.name.size() == name.size() && row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace agent
