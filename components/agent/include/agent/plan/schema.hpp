#pragma once
// The pieces every tool's argument schema is made of. Each call builds a new tree; nothing is cached.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/registry/tools.hpp"

namespace agent {

// {"additionalProperties":false,"properties":…,"required":[…in the given order],"type":"object"}
nlohmann::json object_schema(nlohmann::json properties, std::initializer_list<std::string_view> required);
nlohmann::json id_string_schema();     // 1 to 100 characters
nlohmann::json short_string_schema();  // 1 to 40
nlohmann::json long_string_schema();   // 3 to 2000
// A plain text of at most max_chars, or a step reference.
nlohmann::json text_arg_schema(std::uint64_t max_chars);
// The same, or a fact of an earlier step.
nlohmann::json text_arg_with_fact_schema(std::uint64_t max_chars);
nlohmann::json no_args_schema();
// One answer to a photo tool's question: {"answer", "question"}, both 1 to 300 characters.
nlohmann::json answer_arg_schema();
// The arguments of photo.fix.plan and photo.fix.propose.
nlohmann::json fix_plan_args_schema();
// The row's schema builder, called once.
nlohmann::json tool_schema(const ToolDef& row);

}  // namespace agent
