/*
 * Turns a checked plan into a run, keeps runs between commands and builds the views shown of them.
 * A run is stored under a fresh id, taken out of its entry to be executed, then put back, or its
 * entry is forgotten. While it is out the entry stays with an empty slot, which is how a second
 * take is answered with busy rather than not found. The store operations touch the entries only
 * under the one mutex, while the view functions read a run the caller holds and take no lock.
 */
#include "context/assistant/plan_runs.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace studio {

PlanRun new_plan_run(agent::ValidPlan plan, std::string scope_key, std::map<std::string, std::uint64_t> revisions) {
  PlanRun run;
  run.intent = std::move(plan.intent);
  run.assumptions = std::move(plan.assumptions);
  run.questions = std::move(plan.questions);
  run.steps = std::move(plan.steps);
  run.scope_key = std::move(scope_key);
  // Sized from run.steps, since plan.steps has been moved from by now. Three steps give three
  // pending states, the pairing by position that the views rely on.
  run.states.assign(run.steps.size(), pending_state());
  run.revisions = std::move(revisions);
  return run;
}

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the loop resumes at the filled count: after
  // 10 of 16 bytes the next call asks for 6 at offset 10. A call interrupted by a signal is
  // retried with the count unchanged.
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the system's random source is always there on the supported kernels
    }
    got += static_cast<std::size_t>(n);
  }
  // Sets the version digit to 4 and the two variant bits to 10, as a version-4 UUID requires: 0xab
  // becomes 0x4b here, and 0xff becomes 0xbf in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(out, 36);
}

std::string PlanRuns::store_new_plan(PlanRun run) {
  std::string id = random_uuid_v4();
  std::lock_guard lock(mutex_);
  // Plans being run are passed over, so a younger stored plan can go before an older running one.
  // If all entries are running, nothing is evicted and the list grows past kKept.
  while (entries_.size() >= kKept) {
    const auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.slot.has_value(); });
    if (oldest == entries_.end()) break;
    entries_.erase(oldest);
  }
  entries_.push_back(Entry{id, std::move(run)});
  return id;
}

core::Result<PlanRun, CommandError> PlanRuns::take_plan(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return refusal(CommandError::AssistantPlanNotFound);
  if (!it->slot) return refusal(CommandError::AssistantPlanBusy);
  PlanRun run = std::move(*it->slot);
  // Moving from an optional leaves it engaged, so without this reset the entry would not count as
  // busy and a second take would get a moved-from run.
  it->slot.reset();
  return run;
}

void PlanRuns::put_plan_back(std::string_view id, PlanRun run) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it != entries_.end()) it->slot = std::move(run);
}

void PlanRuns::remove_plan(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && e.slot.has_value(); });
}

void PlanRuns::forget_plan(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
}

std::size_t PlanRuns::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<std::string> PlanRuns::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.id);
  return out;
}

std::optional<WorkEstimate> local_work_of_step(const agent::ToolCall& call) {
  switch (call.index()) {
    case agent::call_index("photo.make"):
    case agent::call_index("campaign.run"):
    case agent::call_index("production.resume"):
    case agent::call_index("catalog.make"):
      return WorkEstimate{"local_images", 1};
    case agent::call_index("library.stage"): {
      const auto n = agent::get<agent::call_index("library.stage")>(call).files.size();
      // A call without files still counts as one unit, and 250 files count as 100.
      return WorkEstimate{"local_images", static_cast<std::uint32_t>(std::clamp<std::size_t>(n, 1, 100))};
    }
    default:
      return std::nullopt;
  }
}

nlohmann::json step_args_value(const agent::ToolCall& call) {
  return agent::tool_args_value(call);
}

namespace {

const char* state_name(StateKind kind) {
  switch (kind) {
    case StateKind::Pending: return "pending";
    case StateKind::AwaitingConfirmation: return "awaiting_confirmation";
    case StateKind::AwaitingReview: return "awaiting_review";
    case StateKind::Page: return "page";
    case StateKind::Done: return "done";
    case StateKind::Failed: return "failed";
  }
  return "pending";
}

}  // namespace

std::vector<StepView> plan_step_views(const PlanRun& run) {
  std::vector<StepView> views;
  // Steps and states pair by position; a step without its state has nothing to show.
  const std::size_t shown = std::min(run.steps.size(), run.states.size());
  views.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const agent::ValidStep& step = run.steps[i];
    StepView v;
    v.id = step.id;
    v.tool = std::string(agent::tool_call_name(step.call));
    v.label_fa = std::string(step.label_fa);
    v.needs_confirmation = step.needs_confirmation;
    v.est_seconds = step.est_seconds;
    v.writes = step.kind == agent::ToolKind::Change || step.kind == agent::ToolKind::TeamWrite;
    v.args = step_args_value(step.call);
    const StepState& state = run.states[i];
    v.state = state_name(state_kind(state));
    // The state is a variant, so at most one of these four fills its field; a pending step leaves
    // all four unset.
    if (const auto* review = std::get_if<AwaitingReview>(&state)) v.rows = review->rows;
    if (const auto* page = std::get_if<PageStep>(&state)) v.action = page->action;
    if (const auto* done = std::get_if<DoneStep>(&state)) v.result = done->result;
    if (const auto* failed = std::get_if<FailedStep>(&state)) v.error = failed->error;
    views.push_back(std::move(v));
  }
  return views;
}

bool plan_finished(const PlanRun& run) {
  bool all_done = true;
  for (const auto& s : run.states) {
    // One failure finishes the plan even if other steps are still pending.
    if (state_kind(s) == StateKind::Failed) return true;
    if (state_kind(s) != StateKind::Done) all_done = false;
  }
  return all_done;
}

PlanView plan_view(std::string_view plan_id, const PlanRun& run) {
  PlanView view;
  view.plan_id = std::string(plan_id);
  view.intent = run.intent;
  view.assumptions = run.assumptions;
  view.questions = run.questions;
  view.steps = plan_step_views(run);
  std::uint64_t seconds = 0;
  std::uint64_t units = 0;
  bool any_work = false;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    // The seconds cover the whole plan, done steps included, while the work covers only steps not
    // yet done. Both sums are 64-bit so that the caps below apply before narrowing.
    seconds += run.steps[i].est_seconds;
    if (i < run.states.size() && state_kind(run.states[i]) == StateKind::Done) continue;
    if (const auto work = local_work_of_step(run.steps[i].call)) {
      any_work = true;
      units += work->units;
    }
  }
  view.est_seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds, UINT32_MAX));
  if (any_work) view.work = WorkEstimate{"local_images", static_cast<std::uint32_t>(std::min<std::uint64_t>(units, 1000))};
  view.finished = plan_finished(run);
  return view;
}

}  // namespace studio
