// The schema vocabulary. Objects of the value tree keep their members ordered by key.

#include "agent/plan/schema.hpp"

namespace agent {

namespace {

using json = nlohmann::json;

constexpr std::string_view kStepPattern = "^s[0-9]{1,3}$";
constexpr std::string_view kFactPattern = "^[a-z][a-z0-9_]{1,24}$";

json bounded_string(std::uint64_t min, std::uint64_t max) {
  return json{{"maxLength", max}, {"minLength", min}, {"type", "string"}};
}
json capped_string(std::uint64_t max) { return json{{"maxLength", max}, {"type", "string"}}; }
json patterned_string(std::string_view pattern) { return json{{"pattern", pattern}, {"type", "string"}}; }
json number_range(json min, json max) { return json{{"maximum", std::move(max)}, {"minimum", std::move(min)}, {"type", "number"}}; }
json unit_range() { return number_range(0u, 1u); }
json list_of(json items, std::uint64_t max_items) {
  return json{{"items", std::move(items)}, {"maxItems", max_items}, {"type", "array"}};
}

json step_reference_schema() { return object_schema(json{{"from_step", patterned_string(kStepPattern)}}, {"from_step"}); }

json mark_schema() {
  json point = list_of(unit_range(), 2);
  point["minItems"] = 2u;
  return object_schema(json{{"h", unit_range()},
                            {"kind", json{{"enum", json::array({"rect", "brush", "pin"})}}},
                            {"note", capped_string(200)},
                            {"points", list_of(std::move(point), 2000)},
                            {"size", number_range(0.002, 0.3)},
                            {"w", unit_range()},
                            {"x", unit_range()},
                            {"y", unit_range()}},
                       {"kind"});
}

}  // namespace

json object_schema(json properties, std::initializer_list<std::string_view> required) {
  json names = json::array();
  for (const auto name : required) names.push_back(name);
  return json{{"additionalProperties", false},
              {"properties", std::move(properties)},
              {"required", std::move(names)},
              {"type", "object"}};
}

json id_string_schema() { return bounded_string(1, 100); }
json short_string_schema() { return bounded_string(1, 40); }
json long_string_schema() { return bounded_string(3, 2000); }

json text_arg_schema(std::uint64_t max_chars) {
  return json{{"oneOf", json::array({capped_string(max_chars), step_reference_schema()})}};
}

json text_arg_with_fact_schema(std::uint64_t max_chars) {
  json fact = object_schema(json{{"fact", patterned_string(kFactPattern)}, {"from_step", patterned_string(kStepPattern)}},
                            {"from_step", "fact"});
  return json{{"oneOf", json::array({capped_string(max_chars), step_reference_schema(), std::move(fact)})}};
}

json no_args_schema() { return object_schema(json::object(), {}); }

json fix_plan_args_schema() {
  json answer = object_schema(json{{"answer", bounded_string(1, 300)}, {"question", bounded_string(1, 300)}},
                              {"question", "answer"});
  return object_schema(json{{"answers", list_of(std::move(answer), 3)},
                            {"attempt", json{{"maximum", 1000u}, {"minimum", 1u}, {"type", "integer"}}},
                            {"marks", list_of(mark_schema(), 12)},
                            {"note", capped_string(1200)},
                            {"session_id", id_string_schema()}},
                       {"session_id", "attempt"});
}

json tool_schema(const ToolDef& row) { return row.schema(); }

}  // namespace agent
