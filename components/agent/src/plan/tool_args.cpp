// A typed call's arguments as their record writes them, and the comparison of two calls.

#include "agent/plan/tool_call.hpp"

#include <nlohmann/json.hpp>

namespace agent {

nlohmann::json tool_args_value(const ToolCall& call) {
  return std::visit([](const auto& args) { return pjson::to_value(args); }, call.alternatives());
}

bool operator==(const ToolCall& a, const ToolCall& b) { return a.alternatives() == b.alternatives(); }

}  // namespace agent
