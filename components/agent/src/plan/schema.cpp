// The schema vocabulary. Objects of the value tree keep their members ordered by key.

#include "agent/plan/schema.hpp"

#include "plan/shapes.hpp"

namespace agent {

namespace {

using json = nlohmann::json;
using namespace shapes;

// A closed object, so an extra member such as "fact" makes it fail. The text schemas below depend
// on that to keep their alternatives apart.
json step_reference_schema() {
  return object_schema(object_of({{"from_step", patterned_string(kStepPattern)}}), {"from_step"});
}

// One flat object covers all three kinds and requires only "kind"; which members a rect, brush or
// pin needs is left to the typed record and mark_rule. Each point is a list with both minimum and
// maximum 2, thus a pair.
json mark_schema() {
  return object_schema(object_of({{"h", unit_range()},
                                  {"kind", choice({"rect", "brush", "pin"})},
                                  {"note", capped_string(200)},
                                  {"points", list_of(list_of(unit_range(), 2, {.min_items = 2}), 2000)},
                                  {"size", number_range(0.002, 0.3)},
                                  {"w", unit_range()},
                                  {"x", unit_range()},
                                  {"y", unit_range()}}),
                       {"kind"});
}

}  // namespace

// Refuses members that are not listed. `required` keeps the given order and is written even when
// empty.
json object_schema(json properties, std::initializer_list<std::string_view> required) {
  json names = json::array();
  for (const auto name : required) names.push_back(name);
  return object_of({{"additionalProperties", false},
                    {"properties", std::move(properties)},
                    {"required", std::move(names)},
                    {"type", "object"}});
}

json id_string_schema() { return bounded_string(1, 100); }
json short_string_schema() { return bounded_string(1, 40); }
json long_string_schema() { return bounded_string(3, 2000); }

// "oneOf" wants exactly one match, which holds because a text and an object never overlap.
json text_arg_schema(std::uint64_t max_chars) {
  return one_of(json::array({capped_string(max_chars), step_reference_schema()}));
}

// An object with "fact" fails the closed step reference, and one without it fails here, so at most
// one alternative matches.
json text_arg_with_fact_schema(std::uint64_t max_chars) {
  json fact = object_schema(
      object_of({{"fact", patterned_string(kFactPattern)}, {"from_step", patterned_string(kStepPattern)}}),
      {"from_step", "fact"});
  return one_of(json::array({capped_string(max_chars), step_reference_schema(), std::move(fact)}));
}

// Only the empty object satisfies this.
json no_args_schema() { return object_schema(json::object(), {}); }

json answer_arg_schema() {
  return object_schema(object_of({{"answer", bounded_string(1, 300)}, {"question", bounded_string(1, 300)}}),
                       {"question", "answer"});
}

// The limits of 3 answers, 12 marks, 1200 characters and attempts 1 to 1000 repeat those in
// rule(FixPlanArgs); change both together.
json fix_plan_args_schema() {
  return object_schema(object_of({{"answers", list_of(answer_arg_schema(), 3)},
                                  {"attempt", integer_range(1, 1000)},
                                  {"marks", list_of(mark_schema(), 12)},
                                  {"note", capped_string(1200)},
                                  {"session_id", id_string_schema()}}),
                       {"session_id", "attempt"});
}

json tool_schema(const ToolDef& row) { return row.schema(); }

}  // namespace agent
