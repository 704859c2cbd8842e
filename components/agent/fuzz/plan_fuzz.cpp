// libFuzzer harness: any text gives a valid plan or a non-empty list of issues; the one-pass read of
// the text and the read by way of the value tree agree; and a valid plan keeps the promises the
// planner relies on. Any finding traps.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/plan/plan.hpp"
#include "core/text.hpp"
#include "json/value.hpp"

namespace {

bool same(const agent::PlanResult& a, const agent::PlanResult& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  if (a->intent != b->intent || a->assumptions != b->assumptions || a->questions != b->questions) return false;
  if (a->steps.size() != b->steps.size()) return false;
  for (std::size_t i = 0; i < a->steps.size(); ++i) {
    const auto& x = a->steps[i];
    const auto& y = b->steps[i];
    if (x.id != y.id || x.after != y.after || x.call != y.call) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const agent::PlanResult r = agent::parse_plan(text);
  if (!r) {
    if (r.error().empty()) __builtin_trap();
    for (const auto& issue : r.error()) {
      if (agent::issue_text(issue).empty()) __builtin_trap();
    }
  } else {
    if (r->steps.size() > 12 || agent::plan_est_seconds(*r) > 1800) __builtin_trap();
    for (const auto& step : r->steps) {
      if (!agent::check_tool_call(step.call)) __builtin_trap();
      const agent::ToolDef* row = agent::find_tool(agent::tool_call_name(step.call));
      if (!row || row->title_fa != step.label_fa) __builtin_trap();
    }
  }
  if (core::is_valid_utf8(text)) {
    const auto value = pjson::parse_value(core::trim_white_space(text));
    const agent::PlanResult by_value =
        value ? agent::validate_plan(*value) : agent::PlanResult(core::unexpected(std::vector{agent::make_issue(agent::IssueKind::Shape)}));
    if (!same(r, by_value)) __builtin_trap();
  }
  return 0;
}
