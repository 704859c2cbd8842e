/*
 * Turns a request into a kept plan, runs that plan over one or more calls, and loads and saves
 * chat sessions. assistant_plan stores a run in the shared PlanRuns and returns its id in the
 * view. assistant_execute takes the run out by that id, checks it against the current brand,
 * executes it and puts it back, so the run's state carries over to the next call. Exceptions from
 * plan_request and execute_plan end as a CommandError and do not reach the command table.
 */
#include "commands/assistant/assistant_commands.hpp"

#include "context/common/access.hpp"
#include "context/assistant/chat.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/assistant/plan_runs.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/command_table.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using WS = workspace::Workspace;

struct BrandOfCommand {
  CloudContext cloud;
  std::string scope_key;
};

core::Result<BrandOfCommand, CommandError> brand_of_command(const WS& ws) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  auto scope = PELMORA_TRY(brand_scope_of(cloud));
  return BrandOfCommand{std::move(cloud), scope.scope_key};
}

core::Result<PlanView, CommandError> assistant_plan(WS& ws, Secrets& secrets, models::RoutingHost& host,
                                                    PlanRuns& runs, std::string request,
                                                    std::vector<QuestionAnswer> answers,
                                                    std::optional<nlohmann::json> page) {
  auto brand = PELMORA_TRY(brand_of_command(ws));
  // JSON null counts as no page, so the planner sees one form of absence.
  if (page && page->is_null()) page.reset();
  // Holds an error until plan_request assigns over it, since the value is needed after the try
  // block.
  core::Result<PlannerOutput, CommandError> planned = refusal(CommandError());
  try {
    planned = plan_request(ws, secrets, host, brand.cloud, request, answers, page,
                           [&] { return current_access(ws, secrets); });
  } catch (...) {
    return refusal(CommandError());
  }
  if (!planned) return core::unexpected(planned.error());
  PlanRun run = new_plan_run(std::move(planned->plan), brand.scope_key, std::move(planned->revisions));
  // The id exists only once the run is stored, and storing moves the run away, so the view is
  // built first with an empty id and completed after.
  PlanView view = plan_view("", run);
  view.plan_id = runs.store_new_plan(std::move(run));
  return view;
}

core::Result<PlanView, CommandError> assistant_execute(CommandTable& table, AppHandle& app, WS& ws, Secrets& secrets,
                                                       PlanRuns& runs, std::string plan_id,
                                                       std::optional<std::string> confirm,
                                                       std::optional<std::string> page_done,
                                                       std::optional<std::string> page_failed,
                                                       std::optional<std::vector<std::string>> selection) {
  auto brand = PELMORA_TRY(brand_of_command(ws));
  auto taken = PELMORA_TRY(runs.take_plan(plan_id));
  PlanRun run = std::move(taken);
  // A plan runs only under the brand scope it was made in. It goes back under its id, so it can
  // still run once that brand is selected again.
  if (run.scope_key != brand.scope_key) {
    runs.put_plan_back(plan_id, std::move(run));
    return refusal(CommandError::AssistantPlanScopeChanged);
  }
  if (!run.questions.empty()) {
    runs.put_plan_back(plan_id, std::move(run));
    return refusal(CommandError::AssistantQuestionsOpen);
  }
  // Set on each call: a call without a selection clears the one from the call before.
  run.selection = std::move(selection);

  DesktopHost host(app, table, ws, secrets);
  StepContext ctx{ws, secrets, brand.cloud, host, [&] { return current_access(ws, secrets); }};
  try {
    execute_plan(run, ctx, confirm, page_report_of(page_done, page_failed));
  } catch (...) {
    // The run may have stopped partway, so it is not put back, and its id is dropped.
    runs.forget_plan(plan_id);
    return refusal(CommandError());
  }
  // Read before the move below empties the run.
  PlanView view = plan_view(plan_id, run);
  runs.put_plan_back(plan_id, std::move(run));
  return view;
}

void assistant_discard(PlanRuns& runs, std::string plan_id) { runs.remove_plan(plan_id); }

core::Result<std::vector<ChatMessage>, CommandError> get_chat_command(WS& ws, std::string session_id) {
  return get_chat(ws, session_id);
}
core::Result<void, CommandError> save_chat_command(WS& ws, std::string session_id, std::vector<ChatMessage> messages) {
  return save_chat(ws, session_id, messages);
}

}  // namespace

std::vector<agent::ToolInfo> get_tools() { return agent::tool_infos(); }

// With done "a" and failed "b" the result is "a" with Done, and "b" is dropped; with neither there
// is no report.
std::optional<PageReport> page_report_of(const std::optional<std::string>& done, const std::optional<std::string>& failed) {
  if (done) return PageReport{*done, PageOutcome::Done};
  if (failed) return PageReport{*failed, PageOutcome::Failed};
  return std::nullopt;
}

void register_assistant_commands(CommandTable& t) {
  const auto ws = state<WS>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto runs = state<PlanRuns>("plans");
  t.task("get_tools", &get_tools);
  t.task("assistant_plan", &assistant_plan, ws, secrets, state<models::RoutingHost>("routing"), runs,
         arg<std::string>("request"), arg<std::vector<QuestionAnswer>>("answers"),
         arg<std::optional<nlohmann::json>>("page"));
  // The lambda holds the table by reference because DesktopHost needs it while steps run, so the
  // table must outlive its registered commands.
  t.task(
      "assistant_execute",
      [&t](AppHandle& app, WS& w, Secrets& s, PlanRuns& r, std::string plan_id, std::optional<std::string> confirm,
           std::optional<std::string> done, std::optional<std::string> failed,
           std::optional<std::vector<std::string>> selection) {
        return assistant_execute(t, app, w, s, r, std::move(plan_id), std::move(confirm), std::move(done),
                                 std::move(failed), std::move(selection));
      },
      app(), ws, secrets, runs, arg<std::string>("planId"), arg<std::optional<std::string>>("confirm"),
      arg<std::optional<std::string>>("pageDone"), arg<std::optional<std::string>>("pageFailed"),
      arg<std::optional<std::vector<std::string>>>("selection"));
  t.task("assistant_discard", &assistant_discard, runs, arg<std::string>("planId"));
  t.task("get_chat", &get_chat_command, ws, arg<std::string>("sessionId"));
  t.task("save_chat", &save_chat_command, ws, arg<std::string>("sessionId"), arg<std::vector<ChatMessage>>("messages"));
}

}  // namespace studio
