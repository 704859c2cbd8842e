// The step runner: the frame every step runs in (the brand's scope, the credit check of metered
// work on this PC, the assistant's mark on cloud requests), then the tool's own work, done by the
// same operations or command bodies the page uses.
#include "context/common/access.hpp"
#include "context/assistant/step_groups.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/work_check.hpp"
#include "context/localai/comfy_engine.hpp"
#include "context/localai/local_ai.hpp"
#include "context/signin/setup_checklist.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/catalog.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using agent::call_index;

StepOutcome local_ai_step(const StepContext& ctx) {
  auto view = PELMORA_TRY(local_ai_status(ctx.ws));
  return make_result<ResultKind::LocalAi>(ViewResult{pjson::to_value(view)});
}

// The brand's products, each as its id, name, category, colours, how many photos it has and its note.
StepOutcome catalog_list(StepFrame& f) {
  auto products = workspace::list_products(f.ctx.ws, f.scope.scope_key);
  if (!products) return core::unexpected(workspace_error_to_ipc(std::move(products).error()));
  ProductsResult r;
  r.items.reserve(products->size());
  for (const workspace::Product& p : *products)
    r.items.push_back({p.id, p.name, p.category, p.colors, p.photos.size(), p.note});
  return make_result<ResultKind::Products>(std::move(r));
}

StepOutcome tool_step(StepFrame& f, const agent::ToolCall& call) {
  if (auto done = template_post_step(f, call)) return std::move(*done);
  if (auto done = brand_photo_step(f, call)) return std::move(*done);
  if (auto done = photo_step(f, call)) return std::move(*done);
  if (auto done = web_step(f, call)) return std::move(*done);
  if (auto done = local_step(f, call)) return std::move(*done);
  if (auto done = team_step(f, call)) return std::move(*done);
  if (auto done = job_step(f, call)) return std::move(*done);
  if (auto done = production_step(f, call)) return std::move(*done);
  if (auto done = secretary_step(f, call)) return std::move(*done);
  if (auto done = photo_fix_step(f, call)) return std::move(*done);
  if (auto done = catalog_step(f, call)) return std::move(*done);
  if (auto done = account_step(f, call)) return std::move(*done);
  StepContext& ctx = f.ctx;
  switch (call.index()) {
    case call_index("page.fill"):
    case call_index("page.press"):
      return refusal(CommandError::AssistantPlanInvalid);
    case call_index("comfy.status"):
      return make_result<ResultKind::Comfy>(StatusResult{pjson::to_value(comfy_view(ctx.ws))});
    case call_index("localai.status"):
      return local_ai_step(ctx);
    case call_index("setup.checklist"):
      return make_result<ResultKind::Setup>(ViewResult{pjson::to_value(setup_checklist_view(ctx.ws, ctx.secrets))});
    case call_index("catalog.list"):
      return catalog_list(f);
    default:
      // A tool whose work this program does not carry yet.
      return refusal(CommandError::AssistantToolUnavailable);
  }
}

}  // namespace

core::Result<StepResult, CommandError> run_step(PlanRun& run, StepContext& ctx, agent::ToolCall call) {
  auto scope = PELMORA_TRY(brand_scope_of(ctx.cloud));
  // The cloud calls and the command bodies act on the brand selected now: a brand switched since
  // the plan was made stops it rather than let one plan write into two brands.
  auto selected = PELMORA_TRY(current_cloud_context(ctx.ws));
  auto selected_scope = PELMORA_TRY(brand_scope_of(selected));
  if (selected_scope.scope_key != run.scope_key || scope.scope_key != run.scope_key)
    return refusal(CommandError::AssistantPlanScopeChanged);
  if (const auto work = local_work_of_step(call)) {
    PELMORA_TRY(work_check(ctx.secrets, work->kind, ctx.ws, work->units, ctx.host.image_engines()));
  }
  StepFrame frame{run, ctx, std::move(scope), brand_kit_colors(ctx.ws, ctx.cloud)};
  const AssistantCallScope via_assistant;
  return tool_step(frame, call);
}

}  // namespace studio
