#include "context/assistant/desktop_host.hpp"

#include "context/common/cloud_context.hpp"
#include "context/production/batch_run.hpp"
#include "context/brand/brand_book.hpp"
#include "context/brand/brand_book_change.hpp"
#include "context/catalog/catalog_make_plan.hpp"
#include "context/production/production_jobs.hpp"
#include "models/host.hpp"
#include "context/localai/image_engines.hpp"
#include "lib/managed_state.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {

std::shared_ptr<imageai::ImageEngine> DesktopHost::image_engine(std::span<const imageai::ImageTask> tasks) {
  auto* engines = app_.state().try_get<ImageEngines>();
  if (!engines) return nullptr;
  auto engine = engines->engine_for_tasks(ws_, secrets_, tasks);
  return engine ? std::move(*engine) : nullptr;
}

const ImageEngines* DesktopHost::image_engines() { return app_.state().try_get<ImageEngines>(); }

models::RoutingHost* DesktopHost::routing() { return app_.state().try_get<models::RoutingHost>(); }

WebServices* DesktopHost::web_services() { return app_.state().try_get<WebServices>(); }

void DesktopHost::brand_book_changed() { announce_brand_book_change(app_); }

void DesktopHost::image_engine_changed() { emit_event(app_, events::image_engine); }

namespace {

// "app.unknown" when the setup hook has not registered what a job needs.
CommandError unregistered() { return CommandError::Unknown; }

}  // namespace

core::Result<void, CommandError> DesktopHost::run_batch(const CloudContext& cloud, const std::string& batch_id) {
  auto ws = app_.state().try_get_shared<workspace::Workspace>();
  auto jobs = app_.state().try_get_shared<BatchJobs>();
  if (!ws || !jobs) return refusal(unregistered());
  return start_batch_run(app_, std::move(ws), std::move(jobs), cloud, batch_id);
}

std::optional<nlohmann::json> DesktopHost::make_job_status() {
  auto* jobs = app_.state().try_get<MakeJobs>();
  if (!jobs) return std::nullopt;
  auto status = make_status_snapshot(*jobs);
  if (!status) return std::nullopt;
  return pjson::to_value(*status);
}

core::Result<std::string, CommandError> DesktopHost::stage_library(StageRequest request) {
  auto started = PELMORA_TRY(table_.call_here("library_stage_start", {{"request", pjson::to_value(request)}}));
  if (!started.is_string()) return refusal(CommandError::Unknown);
  return started.get<std::string>();
}

core::Result<std::string, CommandError> DesktopHost::start_catalog_make(const CloudContext& cloud,
                                                                        MakeRequest request) {
  auto ws = app_.state().try_get_shared<workspace::Workspace>();
  auto* jobs = app_.state().try_get<MakeJobs>();
  if (!ws || !jobs) return refusal(unregistered());
  return plan_make_job(app_, std::move(ws), *jobs, cloud, std::move(request), std::nullopt);
}

core::Result<std::string, CommandError> DesktopHost::resume_production(const CloudContext& cloud,
                                                                       const std::string& job_id) {
  auto ws = app_.state().try_get_shared<workspace::Workspace>();
  auto* jobs = app_.state().try_get<MakeJobs>();
  if (!ws || !jobs) return refusal(unregistered());
  return resume_production_job(app_, std::move(ws), *jobs, cloud, job_id);
}

}  // namespace studio
