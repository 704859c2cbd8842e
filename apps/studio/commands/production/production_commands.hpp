#pragma once
// The production job commands: the selected brand's jobs, the one interrupted job that can go on,
// its resumption and its dismissal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/catalog/catalog_make_jobs.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "records/campaign.hpp"
#include "workspace/production.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// Newest first; `limit` 20 when absent, counted as 1..100.
core::Result<std::vector<workspace::ProductionJobSummary>, CommandError> production_jobs(
    workspace::Workspace& ws, std::optional<std::uint32_t> limit);
core::Result<std::optional<workspace::ProductionJobSummary>, CommandError> production_pending(workspace::Workspace& ws);
core::Result<std::string, CommandError> production_resume(AppHandle& app, workspace::Workspace& ws, MakeJobs& jobs,
                                                          const std::string& job_id);
core::Result<void, CommandError> production_dismiss(workspace::Workspace& ws, const std::string& job_id);

void register_production_commands(CommandTable& t);

}  // namespace studio
