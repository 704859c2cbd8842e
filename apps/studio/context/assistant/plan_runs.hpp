#pragma once
// The kept plans: a checked plan with its step states, review selection and project revisions,
// the store that holds at most 20 of them while they are not running, and their views.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan/plan.hpp"
#include "context/assistant/records.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"

namespace studio {

struct PlanRun {
  std::string intent;
  std::vector<std::string> assumptions;
  std::vector<agent::Question> questions;
  std::vector<agent::ValidStep> steps;
  std::string scope_key;
  std::vector<StepState> states;  // one per step
  std::optional<std::vector<std::string>> selection;
  std::map<std::string, std::uint64_t> revisions;
};

// A new run of a checked plan: every step pending, no selection.
PlanRun new_plan_run(agent::ValidPlan plan, std::string scope_key, std::map<std::string, std::uint64_t> revisions);

// The plans kept between the commands, oldest first. An entry whose plan is being run has an
// empty slot: it cannot be taken again, removed or evicted until the run puts it back.
class PlanRuns {
 public:
  static constexpr std::size_t kKept = 20;

  // Stores under a new random id; evicts the oldest stored plans beyond 19 (never a running one).
  std::string store_new_plan(PlanRun run);
  // "assistant.plan_not_found" or "assistant.plan_busy".
  core::Result<PlanRun, CommandError> take_plan(std::string_view id);
  // Back into its entry; dropped when the entry is gone.
  void put_plan_back(std::string_view id, PlanRun run);
  // Removes the entry unless its plan is being run.
  void remove_plan(std::string_view id);
  // Drops the entry whatever its slot holds (a run that lost its plan).
  void forget_plan(std::string_view id);

  std::size_t size() const;
  std::vector<std::string> ids() const;

 private:
  struct Entry {
    std::string id;
    std::optional<PlanRun> slot;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A random version-4 UUID, lower case with hyphens, from the system's random source.
std::string random_uuid_v4();

// The metered work a call causes on this PC: ("local_images", units) or none.
std::optional<WorkEstimate> local_work_of_step(const agent::ToolCall& call);

// The call's arguments as their record writes them.
nlohmann::json step_args_value(const agent::ToolCall& call);
std::vector<StepView> plan_step_views(const PlanRun& run);
PlanView plan_view(std::string_view plan_id, const PlanRun& run);
// No steps, every step done, or one failed.
bool plan_finished(const PlanRun& run);

}  // namespace studio
