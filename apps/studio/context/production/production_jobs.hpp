#pragma once
// Production jobs as the commands and the assistant see them: the brand scope of a cloud context,
// the brand's job list, the one interrupted job that can go on, its resumption through the
// catalogue-making planner, its dismissal, and the start-up recovery of the jobs the last close
// left running.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/catalog/catalog_make_jobs.hpp"
#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "workspace/production.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::uint32_t kProductionJobsDefaultLimit = 20;

// The brand scope key of the context; "auth.brand_unavailable" when it cannot be built.
core::Result<std::string, CommandError> context_scope_key(const CloudContext& cloud);

// The scope's jobs, newest first, `limit` counted as 1..100.
core::Result<std::vector<workspace::ProductionJobSummary>, CommandError> list_production_jobs(
    const workspace::Workspace& ws, const CloudContext& cloud, std::uint32_t limit);

// The newest interrupted job of the scope that still has a pending item.
core::Result<std::optional<workspace::ProductionJobSummary>, CommandError> pending_production_job(
    const workspace::Workspace& ws, const CloudContext& cloud);

// Marks the pending items of products no longer in the catalogue failed ("catalog.not_found") and
// hands the interrupted job with its settled items to `plan_make_job`; "production.job_unknown"
// (none in the scope, or its request unreadable), "production.not_resumable" (not interrupted),
// or the planner's failure, which leaves the job interrupted.
core::Result<std::string, CommandError> resume_production_job(AppHandle& app,
                                                              std::shared_ptr<workspace::Workspace> ws,
                                                              MakeJobs& jobs, CloudContext cloud,
                                                              const std::string& job_id);

// Gives up an interrupted job ("abandoned"); its items stay as they are.
core::Result<void, CommandError> dismiss_production_job(const workspace::Workspace& ws, const CloudContext& cloud,
                                                        const std::string& job_id);

// Once at start: running "single" jobs become abandoned, other running ones interrupted; a failure
// is logged and the start goes on. Answers the number interrupted (0 on a failure).
std::uint64_t recover_production_jobs(const workspace::Workspace& ws);

}  // namespace studio
