#pragma once
// Running a kept plan: one call of the assistant walks the plan's steps in order, re-checking the
// person's access before each, stopping for a confirmation, a review of contact rows or an action
// on the page, and hands every other step to the step runner. The same walk serves the MCP
// program's one-step plans with its own host; nothing here needs a window.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/plan/tool_call.hpp"
#include "context/assistant/plan_runs.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/image_engines.hpp"
#include "context/web/web_services.hpp"
#include "context/templates/template_projects.hpp"
#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "records/catalog_make_records.hpp"
#include "records/library_records.hpp"
#include "template/cache.hpp"
#include "workspace/workspace.hpp"

namespace models {
class RoutingHost;
}

namespace studio {

// What a step reaches of the running program. The desktop fills it over its managed state, the
// MCP program with its own.
class StepHost {
 public:
  virtual ~StepHost() = default;
  // The engine for the listed image tasks (0 cut-out, 1 backdrop), or none when none can serve.
  virtual std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask> tasks) = 0;
  // The person's engine choice (the model a backdrop is drawn for); none: no engine is chosen.
  virtual const ImageEngines* image_engines() { return nullptr; }
  // The model routing of this program; none: the steps that ask a model of the studio cannot run.
  virtual models::RoutingHost* routing() { return nullptr; }
  // The web reader of this program; none: the web tools cannot run here.
  virtual WebServices* web_services() { return nullptr; }
  // The brand book changed (the page reloads it; the cloud copy is synced).
  virtual void brand_book_changed() = 0;
  // The image engine changed.
  virtual void image_engine_changed() = 0;

  // ---- the jobs only the desktop program runs; elsewhere "assistant.tool_unavailable" ----
  // Starts the batch's run in the background ("batch.not_found" outside the brand, "batch.busy").
  virtual core::Result<void, CommandError> run_batch(const CloudContext& cloud, const std::string& batch_id);
  // The running catalogue-making job's status, as the page's status call reports it.
  virtual std::optional<nlohmann::json> make_job_status() { return std::nullopt; }
  // Plans the make job and starts it; its id.
  virtual core::Result<std::string, CommandError> start_catalog_make(const CloudContext& cloud, MakeRequest request);
  // Starts staging the work library's photos; the staging job's id.
  virtual core::Result<std::string, CommandError> stage_library(StageRequest request);
  // Runs the unfinished items of a stored production job again; the job's id.
  virtual core::Result<std::string, CommandError> resume_production(const CloudContext& cloud,
                                                                    const std::string& job_id);
};

// What every step of one run works with.
struct StepContext {
  const workspace::Workspace& ws;
  const Secrets& secrets;
  CloudContext cloud;  // the selected brand when the command started
  StepHost& host;
  // The person's permissions on the selected brand, read before every step (none: unknown).
  std::function<std::optional<std::vector<std::string>>()> access;
};

enum class PageOutcome { Done, Failed };
struct PageReport {
  std::string step;
  PageOutcome outcome = PageOutcome::Done;
};

// Carries out one step that is neither a page step nor waiting for the person.
using StepRunner = std::function<core::Result<StepResult, CommandError>(PlanRun&, StepContext&, agent::ToolCall)>;

// The walk of one call; the run's states change in place. `runner` defaults to run_step.
void execute_plan(PlanRun& run, StepContext& ctx, const std::optional<std::string>& confirm,
                  const std::optional<PageReport>& page, const StepRunner& runner = {});

// The step runner of the studio's tools.
core::Result<StepResult, CommandError> run_step(PlanRun& run, StepContext& ctx, agent::ToolCall call);

// ---- earlier steps' results ("assistant.plan_invalid" when the step is unknown, not done or of
// another kind) ----
core::Result<SearchResultsResult, CommandError> search_results_of_step(const PlanRun& run, std::string_view step);
core::Result<PhotoResult, CommandError> photo_of_step(const PlanRun& run, std::string_view step);
core::Result<std::vector<ReviewRow>, CommandError> contact_rows_of_step(const PlanRun& run, std::string_view step);
// A plain text trimmed; a caption step's text ("post.caption_invalid" when its issues forbid it);
// a saved contact's fact ("web.no_facts" when it has none of that kind).
core::Result<std::string, CommandError> resolve_text_arg(const PlanRun& run, const agent::TextArg& arg);

// One fact of an accepted contact ("phone", "email_2", "website", a network id, …); a phone in
// Persian digits when the brand writes them so.
std::optional<std::string> contact_fact(const AppliedFacts& facts, std::string_view kind, bool persian_digits);

// "template.project_changed" when this run recorded another revision of the project.
core::Result<std::uint64_t, CommandError> check_project_revision(const PlanRun& run, std::string_view project_id,
                                                                 std::uint64_t revision);

// Renders the brand's project for the platform format when this run has not seen it change, and
// records the counter it rendered.
core::Result<ProjectExport, CommandError> export_step_project(PlanRun& run, const workspace::Workspace& ws,
                                                              const tmpl::CacheScope& scope, std::string_view project_id,
                                                              std::string_view network, std::string_view format);

// The brand scope of a cloud context; "auth.brand_unavailable" when it cannot be built.
core::Result<tmpl::CacheScope, CommandError> brand_scope_of(const CloudContext& ctx);

// The templates installed in the brand's cache, in head order, at most `limit` of them; a package
// that does not load is passed over. "template.not_found" when the cache cannot be opened or listed.
core::Result<std::vector<TemplateEntry>, CommandError> installed_template_list(
    const workspace::Workspace& ws, const CloudContext& ctx, const tmpl::CacheScope& scope,
    std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace studio
