/*
 * Connects the page's catalogue-making commands to the planner and to the shared `MakeJobs` state.
 * Starting a run passes through the brand's cloud context and the work check before planning, and
 * the string it returns comes from the planner. Status and cancel need no workspace, since they
 * work on the same `MakeJobs` object that the start hands to the planner. The backdrop estimate
 * takes no jobs object, so it can be asked without a run.
 */
#include "commands/catalog/catalog_make_commands.hpp"

#include "context/catalog/catalog_make_plan.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/work_check.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"
#include "lib/native_events.hpp"

namespace studio {

core::Result<std::string, CommandError> catalog_make_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                           ImageEngines& engines, MakeJobs& jobs, MakeRequest request) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  // Must stay ahead of planning: a refusal here returns at once, so `plan_make_job` is not reached
  // and `jobs` is not handed on.
  PELMORA_TRY(work_check_and_notify(app, secrets, "local_images", ws, 1, &engines));
  // The planner is given shared ownership of the workspace, because the reference `ws` could not
  // keep it alive beyond this call.
  auto shared = app.state().try_get_shared<workspace::Workspace>();
  if (!shared) return refusal(CommandError());
  return plan_make_job(app, std::move(shared), jobs, cloud, std::move(request), std::nullopt);
}

core::Result<BackdropEstimate, CommandError> catalog_backdrop_info(workspace::Workspace& ws, std::uint64_t products,
                                                                   const std::vector<std::string>& kinds,
                                                                   const std::optional<std::string>& style_id,
                                                                   bool per_product) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  auto scope = build_scope_key(cloud.origin, cloud.tenant_id, cloud.brand_id);
  if (!scope) return refusal(CommandError::BrandUnavailable);
  return backdrop_estimate(ws, *scope, products, kinds, style_id, per_product);
}

std::optional<MakeProgress> catalog_make_status(MakeJobs& jobs) { return make_status_snapshot(jobs); }

void catalog_make_cancel(AppHandle& app, MakeJobs& jobs) {
  // An empty result from `cancel` sends no event, so a cancel with nothing to report leaves the
  // page's progress as it was.
  if (auto stopping = jobs.cancel()) emit_event(app, events::catalog_make_progress, *stopping);
}

void register_catalog_make_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto jobs = state<MakeJobs>("jobs");
  t.task("catalog_make_start", &catalog_make_start, app("app"), ws, state<Secrets>("secrets"),
         state<ImageEngines>("engines"), jobs, arg<MakeRequest>("request"));
  t.task("catalog_backdrop_info", &catalog_backdrop_info, ws, arg<std::uint64_t>("products"),
         arg<std::vector<std::string>>("kinds"), arg<std::optional<std::string>>("styleId"), arg<bool>("perProduct"));
  t.task("catalog_make_status", &catalog_make_status, jobs);
  t.task("catalog_make_cancel", &catalog_make_cancel, app("app"), jobs);
}

}  // namespace studio
