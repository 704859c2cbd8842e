/*
 * Lists, resumes, dismisses and recovers production jobs kept in the workspace. The calls for a
 * brand first build its scope key from the cloud context and look jobs up under it, so a job of
 * another scope is answered as unknown. Recovery works on the whole workspace and marks running
 * jobs as stopped. Resuming and dismissing accept only the "interrupted" state; resuming hands the
 * stored request and its item rows back to the job planner.
 */
#include "context/production/production_jobs.hpp"

#include <algorithm>

#include "context/catalog/catalog_make_plan.hpp"
#include "context/common/cloud_context.hpp"
#include "core/log.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/catalog.hpp"

namespace studio {
namespace {

constexpr std::string_view kTarget = "studio_lib::commands::production";

// The job of the scope, "production.job_unknown" when there is none.
core::Result<workspace::ProductionJob, CommandError> scope_job(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               const std::string& job_id) {
  auto job = workspace::read_production_job(ws, scope_key, job_id);
  // Two layers are unpacked: the outer one is a failed read, the inner one a read that found no
  // job.
  if (!job) return refusal(workspace_error_to_ipc(job.error()));
  if (!*job) return refusal(CommandError::ProductionJobUnknown);
  return std::move(**job);
}

}  // namespace

core::Result<std::string, CommandError> context_scope_key(const CloudContext& cloud) {
  auto key = build_scope_key(cloud.origin, cloud.tenant_id, cloud.brand_id);
  // The reason the key could not be built is not passed on; callers see only that the brand is
  // unavailable.
  if (!key) return refusal(CommandError::BrandUnavailable);
  return std::move(*key);
}

core::Result<std::vector<workspace::ProductionJobSummary>, CommandError> list_production_jobs(
    const workspace::Workspace& ws, const CloudContext& cloud, std::uint32_t limit) {
  auto scope = PELMORA_TRY(context_scope_key(cloud));
  auto jobs = workspace::list_production_jobs(ws, scope, limit);
  if (!jobs) return refusal(workspace_error_to_ipc(jobs.error()));
  return std::move(*jobs);
}

core::Result<std::optional<workspace::ProductionJobSummary>, CommandError> pending_production_job(
    const workspace::Workspace& ws, const CloudContext& cloud) {
  auto scope = PELMORA_TRY(context_scope_key(cloud));
  auto job = workspace::find_resumable_production_job(ws, scope);
  if (!job) return refusal(workspace_error_to_ipc(job.error()));
  // Having no job to resume is a success with an empty value, not an error.
  return std::move(*job);
}

core::Result<std::string, CommandError> resume_production_job(AppHandle& app,
                                                              std::shared_ptr<workspace::Workspace> ws,
                                                              MakeJobs& jobs, CloudContext cloud,
                                                              const std::string& job_id) {
  auto scope = PELMORA_TRY(context_scope_key(cloud));
  auto job = PELMORA_TRY(scope_job(*ws, scope, job_id));
  // Checked before anything is changed, so a job in another state keeps its items as they are.
  if (job.summary.state != "interrupted") return refusal(CommandError::ProductionNotResumable);
  // The spec is the original request as JSON text; if it no longer reads, there is nothing to
  // resume from and the job is answered as unknown.
  auto request = pjson::from_text<MakeRequest>(job.spec);
  if (!request) return refusal(CommandError::ProductionJobUnknown);

  std::vector<std::string> missing;
  for (const auto& id : request->product_ids) {
    auto product = workspace::get_product(*ws, scope, id);
    // An id that the request repeats is noted once.
    if ((!product || !*product) && std::ranges::find(missing, id) == missing.end()) missing.push_back(id);
  }
  // Without item rows there is nothing to mark as failed, and the request then goes to the planner
  // with its product ids unchanged.
  if (!job.items.empty() && !missing.empty()) {
    for (const auto& item : job.items) {
      // Settled rows keep their outcome even if their product is gone; only pending work for a
      // missing product is marked failed.
      if (item.state != "pending" || std::ranges::find(missing, item.product_id) == missing.end()) continue;
      workspace::ProductionItemUpdate failed;
      failed.state = "failed";
      failed.error_code = std::string(ipc::ipc_error_code(ipc::IpcErrorVariant::CatalogNotFound));
      (void)workspace::update_production_item(*ws, job_id, item.n, failed);
    }
    // The missing products also leave the request. If p2 of p1, p2 and p3 is gone, its pending
    // rows are failed and planning goes on with p1 and p3.
    std::erase_if(request->product_ids,
                  [&](const std::string& id) { return std::ranges::find(missing, id) != missing.end(); });
  }
  // Read again because the loop above may have changed rows: the first copy would still show them
  // as pending.
  auto reread = PELMORA_TRY(scope_job(*ws, scope, job_id));
  // Every row goes along: the planner carries the settled ones as results and writes the outcome
  // of each pending one into its own row.
  MakeResume resume{job_id, std::move(reread.items), job.summary.text_calls};
  return plan_make_job(app, std::move(ws), jobs, cloud, std::move(*request), resume);
}

core::Result<void, CommandError> dismiss_production_job(const workspace::Workspace& ws, const CloudContext& cloud,
                                                        const std::string& job_id) {
  auto scope = PELMORA_TRY(context_scope_key(cloud));
  auto job = PELMORA_TRY(scope_job(ws, scope, job_id));
  // A job in another state, such as one still running, can't be dismissed from here.
  if (job.summary.state != "interrupted") return refusal(CommandError::ProductionNotResumable);
  // Once "abandoned", the job no longer passes the "interrupted" check, so it can be neither
  // resumed nor dismissed again.
  auto set = workspace::set_production_job_state(ws, scope, job_id, "abandoned");
  if (!set) return refusal(workspace_error_to_ipc(set.error()));
  return {};
}

// A failure is logged and answered as 0, so the caller can go on but can't tell it from having had
// no running jobs.
std::uint64_t recover_production_jobs(const workspace::Workspace& ws) {
  auto n = workspace::stop_running_production_jobs(ws);
  if (!n) {
    core::log::warn(kTarget, "production recovery failed: {}", n.error().code());
    return 0;
  }
  if (*n > 0) core::log::info(kTarget, "{} production job(s) were interrupted by the last close", *n);
  return *n;
}

}  // namespace studio
