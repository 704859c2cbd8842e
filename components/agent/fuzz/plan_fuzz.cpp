// libFuzzer harness: any text gives a valid plan or a non-empty list of issues, and a valid plan
// keeps the promises the planner relies on. Any finding traps.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/plan/plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const agent::PlanResult r = agent::parse_plan(text);
  if (!r) {
    if (r.error().empty()) __builtin_trap();
    for (const auto& issue : r.error()) {
      if (agent::issue_text(issue).empty()) __builtin_trap();
    }
    return 0;
  }
  if (r->steps.size() > 12 || agent::plan_est_seconds(*r) > 1800) __builtin_trap();
  for (const auto& step : r->steps) {
    if (!agent::check_tool_call(step.call)) __builtin_trap();
    const agent::ToolDef* row = agent::find_tool(agent::tool_call_name(step.call));
    if (!row || row->title_fa != step.label_fa) __builtin_trap();
  }
  return 0;
}
