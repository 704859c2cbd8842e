#include "wiring/command_state.hpp"

#include "commands/brand/brand_book_sync_commands.hpp"
#include "commands/library/library_stage_commands.hpp"
#include "commands/models/providers_commands.hpp"
#include "context/posts/post_queue.hpp"
#include "commands/signin/account_commands.hpp"
#include "commands/team/team_commands.hpp"
#include "commands/templates/curate_library_commands.hpp"
#include "commands/web/web_read_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/catalog/catalog_make_jobs.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/assistant/plan_runs.hpp"
#include "context/catalog/catalog_store.hpp"
#include "context/localai/manifest_tools.hpp"
#include "context/photo/photo_fix.hpp"
#include "context/photo/photo_jobs.hpp"
#include "context/posts/prompt_writer.hpp"
#include "context/web/site_facts.hpp"
#include "context/localai/image_engines.hpp"
#include "context/templates/template_fill.hpp"
#include "context/models/routing_host.hpp"
#include "context/web/web_services.hpp"
#include "context/templates/template_context.hpp"
#include "context/production/batch_run.hpp"
#include "core/asset_scope.hpp"
#include "lib/jobs.hpp"

namespace studio {

void RuntimeBrandSwitchTasks::start(AppHandle& app) {
  // The model sync waits its turn on the sync queue; the other two wait on the network and the
  // database, so they run on the blocking pool.
  background_model_sync(app);
  runtime_.spawn_blocking([&app] { account_refresh_task(app); });
  runtime_.spawn_blocking([&app] { access_refresh_task(app); });
}

void register_command_state(ManagedState& state, std::shared_ptr<workspace::Workspace> ws,
                            std::shared_ptr<Secrets> secrets) {
  auto routed = std::make_shared<RoutedImageEngines>(ws);
  state.manage(std::move(ws));
  state.manage(std::move(secrets));
  // The folders granted to the page; a program without a window keeps its own.
  state.emplace<core::AssetScope>();
  // The running template downloads and batches, which a sign-out or a brand switch stops.
  state.emplace<TemplateJobs>();
  state.emplace<BatchJobs>();
  state.emplace<SendCoordinator>();
  // The one slot of the library curation job.
  state.emplace<CurationJobs>();
  // The one slot of the catalogue's description job.
  state.emplace<CatalogJobs>();
  // The one running catalogue make job and the latest one's progress.
  state.emplace<MakeJobs>(&catalog_make_job, post_queue_publisher());
  // The one slot of the photo studio's jobs; a job with no other prompt step takes the backdrop prompt writer.
  state.emplace<PhotoJobs>(&backdrop_prompt_step);
  // The one slot of library staging.
  state.emplace<LibraryJobs>();
  // The assistant's kept plans.
  state.emplace<PlanRuns>();
  // The tools and fonts of the compiled-in tools manifest.
  set_tools_catalog(make_manifest_tools_catalog());
  // The image engines of the person's routes; a template fill cuts out through them.
  state.manage(std::static_pointer_cast<ImageEngines>(routed));
  set_cutout_engine_source([routed](const workspace::Workspace& ws, const Secrets& secrets) {
    return routed->fill_cutout_engine(ws, secrets);
  });
  // The template projects some command works on.
  state.emplace<ProjectRenders>();
  // The refreshes a brand switch starts.
  state.manage(std::static_pointer_cast<BrandSwitchTasks>(std::make_shared<RuntimeBrandSwitchTasks>(core::Runtime::global())));
  // The background brand book and fix memory syncs that changes start.
  state.emplace<BackgroundSyncs>(core::Runtime::global());
  // The language-model routing's view of the program.
  state.manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
  // Web reading and search over the program's own network (the desktop program may register a
  // test network first, under GUI automation).
  state.emplace<WebServices>();
  // The facts of recent brand-facts commands, and the brand command's view of them.
  state.emplace<FactsStore>();
  auto web = state.try_get_shared<WebServices>();
  auto facts = state.try_get_shared<FactsStore>();
  if (web && facts) state.manage(make_site_reads(facts, web));
}

}  // namespace studio
