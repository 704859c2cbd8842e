#pragma once
// The campaign commands: the plan of a campaign as the studio would carry it out, and the start of
// its production job once the plan is ready.

#include <string>

#include "context/catalog/catalog_make_jobs.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "records/campaign.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// The selected brand's plan of the campaign; nothing is stored.
core::Result<CampaignPlan, CommandError> campaign_plan(workspace::Workspace& ws, const CampaignInput& input);

// Plans again and starts the ready plan's production job ("campaign.not_ready" otherwise, and
// "catalog.busy" while another job runs); answers the job's id.
core::Result<std::string, CommandError> campaign_run(AppHandle& app, workspace::Workspace& ws, MakeJobs& jobs,
                                                     const CampaignInput& input);

void register_campaigns_commands(CommandTable& t);

}  // namespace studio
