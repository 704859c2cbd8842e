/*
 * Lists, resumes and dismisses the production jobs of the selected brand. Each command first reads
 * the current cloud context and hands it on with the request, so a job id is always accompanied by
 * the brand it is asked for, and without a context nothing further happens.
 */
#include "commands/production/production_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "context/production/production_jobs.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

core::Result<std::vector<workspace::ProductionJobSummary>, CommandError> production_jobs(
    workspace::Workspace& ws, std::optional<std::uint32_t> limit) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  // Only an absent limit becomes the default. A given 0 is passed on as 0, so keeping the limit in
  // range is left to list_production_jobs.
  return list_production_jobs(ws, cloud, limit.value_or(kProductionJobsDefaultLimit));
}

// An empty optional is a success and says that no job is pending; an error says that the question
// could not be answered.
core::Result<std::optional<workspace::ProductionJobSummary>, CommandError> production_pending(workspace::Workspace& ws) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  return pending_production_job(ws, cloud);
}

core::Result<std::string, CommandError> production_resume(AppHandle& app, workspace::Workspace& ws, MakeJobs& jobs,
                                                          const std::string& job_id) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  // Resuming needs shared ownership of the workspace, which the reference cannot give, so the
  // pointer is fetched from the app's state and the command is refused when it is missing.
  auto shared = app.state().try_get_shared<workspace::Workspace>();
  if (!shared) return refusal(CommandError());
  return resume_production_job(app, std::move(shared), jobs, std::move(cloud), job_id);
}

core::Result<void, CommandError> production_dismiss(workspace::Workspace& ws, const std::string& job_id) {
  auto cloud = PELMORA_TRY(current_cloud_context(ws));
  return dismiss_production_job(ws, cloud, job_id);
}

void register_production_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("production_jobs", &production_jobs, ws, arg<std::optional<std::uint32_t>>("limit"));
  t.task("production_pending", &production_pending, ws);
  t.task("production_resume", &production_resume, app("app"), ws, state<MakeJobs>("jobs"), arg<std::string>("jobId"));
  t.task("production_dismiss", &production_dismiss, ws, arg<std::string>("jobId"));
}

}  // namespace studio
