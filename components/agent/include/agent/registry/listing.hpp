#pragma once
// What the tool table's users are given: the front end's tool list and the planner's registry.
// Each listing calls a kept row's schema builder once; nothing is cached between calls.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace agent {

// One tool of the front end's list (written only).
struct ToolInfo {
  std::string name;
  std::string description;    // the Persian description
  nlohmann::json parameters;  // the argument schema
  bool needs_approval = false;
};

// The 103 tools in table order.
std::vector<ToolInfo> tool_infos();

// The registry of the planner's prompt: the rows whose tool the permissions allow, in table order,
// each {"args": schema, "description", "needs_confirmation", "tool"}; none allowed (or permissions
// unknown) gives the empty array.
nlohmann::json registry_entries(const std::optional<std::vector<std::string>>& permissions);

}  // namespace agent

template <>
struct pjson::Describe<agent::ToolInfo> {
  using T = agent::ToolInfo;
  static constexpr auto desc = pjson::record<T>(
      "ToolInfo", pjson::Unknown::Deny, pjson::fld<&T::name>("name"), pjson::fld<&T::description>("description"),
      pjson::fld<&T::parameters>("parameters"), pjson::fld<&T::needs_approval>("needs_approval"));
};
