// The steps on the person's own secretary: the view and the task list read from this PC, tasks
// added and marked done there, and the day's summary read from the cloud.
#include "context/assistant/step_groups.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/secretary_list.hpp"
#include "core/try.hpp"
#include "lib/errors/cloud.hpp"
#include "pelmora/account_calls.hpp"

namespace studio {
namespace {

using agent::call_index;

// The person's own list in the selected brand: the work of `with` under the personal key.
template <class F>
StepOutcome personal(StepFrame& f, F&& with) {
  auto key = PELMORA_TRY(personal_scope_key(f.ctx.ws));
  return with(key);
}

StepOutcome secretary_view(StepFrame& f, bool lists_only) {
  return personal(f, [&](const std::string& key) -> StepOutcome {
    auto view = PELMORA_TRY(build_secretary_view(f.ctx.ws, key));
    if (lists_only) return make_result<ResultKind::Tasks>(TasksResult{pjson::to_value(view.today), pjson::to_value(view.later)});
    return make_result<ResultKind::Secretary>(SecretaryResult{pjson::to_value(view)});
  });
}

StepOutcome tasks_add(StepFrame& f, const agent::TaskAddArgs& a) {
  return personal(f, [&](const std::string& key) -> StepOutcome {
    auto task = PELMORA_TRY(task_from_args(TaskAddArgs{a.kind, a.title, a.detail, a.due_date, a.due_time}));
    auto id = PELMORA_TRY(add_secretary_task(f.ctx.ws, key, task, "assistant"));
    return make_result<ResultKind::TaskAdded>(TaskIdResult{std::move(id)});
  });
}

StepOutcome tasks_done(StepFrame& f, const agent::TaskDoneArgs& a) {
  return personal(f, [&](const std::string& key) -> StepOutcome {
    PELMORA_TRY(apply_secretary_act(f.ctx.ws, key, a.id, Act::Done));
    return make_result<ResultKind::TaskDone>(TaskIdResult{a.id});
  });
}

StepOutcome secretary_today(StepFrame& f) {
  return on_cloud(f, &cloud_error_to_ipc, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_secretary_summary(c).transform([](const pelmora::SecretarySummary& summary) {
      return make_result<ResultKind::SecretaryToday>(SecretaryTodayResult{pjson::to_value(summary)});
    });
  });
}

}  // namespace

std::optional<StepOutcome> secretary_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("secretary.briefing"):
      return secretary_view(f, false);
    case call_index("tasks.list"):
      return secretary_view(f, true);
    case call_index("secretary.today"):
      return secretary_today(f);
    case call_index("tasks.add"):
      return tasks_add(f, get<call_index("tasks.add")>(call));
    case call_index("tasks.done"):
      return tasks_done(f, get<call_index("tasks.done")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
