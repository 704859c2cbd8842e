// The steps on batches, catalogue making, staging and production jobs. The long work is started
// through the host's job registries and runs on in the background; the step ends with its id.
#include "context/assistant/step_groups.hpp"
#include "context/production/batch_run.hpp"
#include "context/catalog/catalog_make_jobs.hpp"
#include "context/catalog/catalog_make_texts.hpp"
#include "context/production/production_jobs.hpp"
#include "lib/errors/workspace.hpp"
#include "records/campaign.hpp"
#include "workspace/batch.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using agent::call_index;

StepOutcome batch_list(StepFrame& f) {
  // The list is narrowed by the brand's scope key, unlike the reads in batch_read, which take a
  // batch id alone.
  auto batches = workspace::list_batches(f.ctx.ws, f.scope.scope_key);
  if (!batches) return core::unexpected(workspace_error_to_ipc(std::move(batches).error()));
  return make_result<ResultKind::Batches>(ItemsResult{pjson::to_value(*batches)});
}

// A batch of another brand is reported exactly like one that does not exist.
StepOutcome batch_read(StepFrame& f, const agent::BatchArgs& a) {
  // This has to stay ahead of both reads: they are given no scope, so this check is what keeps
  // them to the brand's own batches.
  PELMORA_TRY(check_batch_scope(f.ctx.ws, f.ctx.cloud, a.batch_id));
  auto recipe = workspace::read_batch_recipe(f.ctx.ws, a.batch_id);
  if (!recipe) return core::unexpected(workspace_error_to_ipc(std::move(recipe).error()));
  auto items = workspace::list_batch_items(f.ctx.ws, a.batch_id);
  if (!items) return core::unexpected(workspace_error_to_ipc(std::move(items).error()));
  // A batch without a stored recipe is not an error. Its recipe is answered as JSON null, next to
  // the items that were read.
  BatchResult read{*recipe ? pjson::to_value(**recipe) : nlohmann::json(nullptr), pjson::to_value(*items)};
  return make_result<ResultKind::Batch>(std::move(read));
}

StepOutcome batch_run(StepFrame& f, const agent::BatchArgs& a) {
  // A refused start ends the step here. After a successful one the answer repeats the id from the
  // call, and it says that the run has begun, not that it is finished.
  PELMORA_TRY(f.ctx.host.run_batch(f.ctx.cloud, a.batch_id));
  return make_result<ResultKind::BatchStarted>(BatchStartedResult{a.batch_id});
}

// The live job is preferred over the status the last run left.
StepOutcome make_status(StepFrame& f) {
  auto run = f.ctx.host.make_job_status();
  // The stored status is read only when the host has no job to report. If that gives nothing
  // either, the step still succeeds, with a null status.
  if (!run) run = read_last_make_status(f.ctx.ws, f.scope.scope_key);
  return make_result<ResultKind::MakeStatus>(MakeStatusResult{run ? std::move(*run) : nlohmann::json(nullptr)});
}

// Shared by making and resuming: both host calls give a job id or an error, and the error becomes
// that of the step.
StepOutcome make_started(core::Result<std::string, CommandError> job) {
  return make_result<ResultKind::MakeStarted>(MakeStartedResult{PELMORA_TRY(std::move(job))});
}

MakeRequest make_request_of(const agent::CatalogMakeArgs& a) {
  MakeRequest request;
  request.product_ids = a.product_ids;
  request.kinds = a.kinds;
  request.templates = a.templates;
  request.notes = a.notes;
  request.schedule = a.schedule;
  // Answers travel inside the scenario choice, so answers given without a scenario are dropped.
  // With no scenario or no backdrop in the call, that member of the request stays as MakeRequest
  // sets it up.
  if (a.scenario) request.scenario = ScenarioChoice{*a.scenario, a.answers};
  if (a.backdrop) request.backdrop = production::BackdropPlan{a.backdrop->style_id, a.backdrop->per_product};
  return request;
}

StepOutcome production_jobs(StepFrame& f, const agent::JobsArgs& a) {
  // The default limit replaces an absent one; a given limit is passed on unchanged.
  auto jobs = PELMORA_TRY(list_production_jobs(f.ctx.ws, f.ctx.cloud, a.limit.value_or(kProductionJobsDefaultLimit)));
  return make_result<ResultKind::ProductionJobs>(ItemsResult{pjson::to_value(jobs)});
}

StepOutcome library_stage(StepFrame& f, const agent::LibraryStageArgs& a) {
  // The files or shoot named by the call are turned into a complete request first, so a call that
  // cannot be read ends here, before the host is asked to start anything.
  auto request = PELMORA_TRY(stage_request_from_tool(f.ctx.ws, a.files, a.shoot, a.stage, a.color, a.prompt, a.format));
  // The count must be taken before the request is moved into the host on the next line, as the
  // keys cannot be relied on after that. A request with 3 keys is answered with the job id and 3
  // photos.
  const auto photos = static_cast<std::uint32_t>(request.keys.size());
  auto job = PELMORA_TRY(f.ctx.host.stage_library(std::move(request)));
  return make_result<ResultKind::LibraryStarted>(LibraryStartedResult{std::move(job), photos});
}

}  // namespace

// Returns nullopt for tools outside this group, so the caller can tell that from a refused step.
// The long-running tools return as soon as the host has answered the start, and their progress is
// asked for with separate calls such as catalog.make_status.
std::optional<StepOutcome> job_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("batch.list"):
      return batch_list(f);
    case call_index("batch.read"):
      return batch_read(f, get<call_index("batch.read")>(call));
    case call_index("batch.run"):
      return batch_run(f, get<call_index("batch.run")>(call));
    case call_index("catalog.make_status"):
      return make_status(f);
    case call_index("catalog.make"):
      return make_started(
          f.ctx.host.start_catalog_make(f.ctx.cloud, make_request_of(get<call_index("catalog.make")>(call))));
    case call_index("production.jobs"):
      return production_jobs(f, get<call_index("production.jobs")>(call));
    case call_index("production.resume"):
      // A resumed job is answered in the same form as a new one, with the id that the host returns
      // and not the one from the call.
      return make_started(
          f.ctx.host.resume_production(f.ctx.cloud, get<call_index("production.resume")>(call).job_id));
    case call_index("library.stage"):
      return library_stage(f, get<call_index("library.stage")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
