/*
 * Plans a campaign for the selected brand, or plans it and starts the production job. Both
 * commands work from the input alone, so a run does not depend on an earlier campaign_plan call
 * and never receives a plan back from the front end.
 */
#include "commands/production/campaigns_commands.hpp"

#include "context/catalog/catalog_make_plan.hpp"
#include "context/production/campaigns.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/production_jobs.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"
#include "core/try.hpp"

namespace studio {

core::Result<CampaignPlan, CommandError> campaign_plan(workspace::Workspace& ws, const CampaignInput& input) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  return plan_campaign(ws, scope, input);
}

core::Result<std::string, CommandError> campaign_run(AppHandle& app, workspace::Workspace& ws, MakeJobs& jobs,
                                                     const CampaignInput& input) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  // The scope is derived from the context the job will get, not looked up again, so the plan and
  // the job belong to one brand even if the selection changes in between.
  auto scope = PELMORA_TRY(context_scope_key(cloud));
  auto planned = PELMORA_TRY(plan_campaign_request(ws, scope, input));
  // The reference parameter cannot share ownership, so the job gets its own pointer to the
  // workspace. A plan that is refused returns before this point and starts nothing.
  auto shared = app.state().try_get_shared<workspace::Workspace>();
  if (!shared) return refusal(CommandError());
  return plan_make_job(app, std::move(shared), jobs, cloud, std::move(planned.request), std::nullopt);
}

void register_campaigns_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("campaign_plan", &campaign_plan, ws, arg<CampaignInput>("input"));
  t.task("campaign_run", &campaign_run, app("app"), ws, state<MakeJobs>("jobs"), arg<CampaignInput>("input"));
}

}  // namespace studio
