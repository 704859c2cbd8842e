// The tool list and the planner's registry, walked over the table in row order.

#include "agent/registry/listing.hpp"

#include "agent/plan/schema.hpp"
#include "agent/registry/permissions.hpp"
#include "agent/registry/tools.hpp"
#include "plan/shapes.hpp"

namespace agent {

// Walks kToolTable twice over for two readers: tool_infos copies every row into a typed list with
// no permission check, while registry_entries builds JSON and keeps just the rows tool_allowed
// accepts. Both take the argument schema from tool_schema, so the two views describe a tool's
// arguments alike.
std::vector<ToolInfo> tool_infos() {
  std::vector<ToolInfo> out;
  out.reserve(kToolTable.size());
  for (const ToolDef& row : kToolTable) {
    out.push_back(ToolInfo{std::string(row.name), std::string(row.description_fa), tool_schema(row),
                           row.needs_confirmation != 0});
  }
  return out;
}

nlohmann::json registry_entries(const std::optional<std::vector<std::string>>& permissions) {
  // Starting from an explicit array makes a caller with no allowed tools, or with no permission
  // list, get [] instead of null.
  nlohmann::json entries = nlohmann::json::array();
  for (const ToolDef& row : kToolTable) {
    if (!tool_allowed(row.name, permissions)) continue;
    entries.push_back(shapes::object_of({{"args", tool_schema(row)},
                                         {"description", row.description_fa},
                                         {"needs_confirmation", row.needs_confirmation != 0},
                                         {"tool", row.name}}));
  }
  return entries;
}

}  // namespace agent
