// A typed call's arguments as their record writes them.

#include "agent/plan/tool_call.hpp"

#include <nlohmann/json.hpp>

namespace agent {

nlohmann::json tool_args_value(const ToolCall& call) {
  return std::visit([](const auto& args) { return pjson::to_value(args); }, call.alternatives());
}

}  // namespace agent
