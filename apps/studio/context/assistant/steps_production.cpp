// The steps on campaigns and production recipes: a plan that makes nothing, and the runs that the
// host starts as production jobs.
#include "context/assistant/step_groups.hpp"
#include "context/production/campaigns.hpp"
#include "context/production/brand_recipes.hpp"
#include "core/try.hpp"
#include "workspace/saved_recipes.hpp"

namespace studio {
namespace {

using agent::call_index;

std::optional<production::BackdropPlan> backdrop_of(const std::optional<agent::RunBackdrop>& b) {
  if (!b) return std::nullopt;
  return production::BackdropPlan{b->style_id, b->per_product};
}

// The same planner input for the plan and the run; the person's consent to describing photos in
// the cloud is given on its own page, never by a step.
CampaignInput campaign_input_from_args(const agent::CampaignArgs& a) {
  CampaignInput input;
  input.title = a.title;
  input.scenario = a.scenario;
  input.answers = a.answers;
  input.kinds = a.kinds;
  input.from = a.from;
  input.to = a.to;
  input.product_ids = a.product_ids;
  if (a.limit) input.limit = *a.limit;
  input.backdrop = backdrop_of(a.backdrop);
  input.notes = a.notes;
  return input;
}

StepOutcome campaign_plan(StepFrame& f, const agent::CampaignArgs& a) {
  auto plan = PELMORA_TRY(plan_campaign(f.ctx.ws, f.scope.scope_key, campaign_input_from_args(a)));
  return make_result<ResultKind::CampaignPlan>(CampaignPlanResult{pjson::to_value(plan)});
}

// The run names the products it leaves out for having no photo, as the campaigns page does before
// the start.
StepOutcome campaign_run(StepFrame& f, const agent::CampaignArgs& a) {
  auto planned = PELMORA_TRY(plan_campaign_request(f.ctx.ws, f.scope.scope_key, campaign_input_from_args(a)));
  auto job = PELMORA_TRY(f.ctx.host.start_catalog_make(f.ctx.cloud, std::move(planned.request)));
  return make_result<ResultKind::MakeStarted>(MakeStartedResult{std::move(job), std::move(planned.without_photo)});
}

StepOutcome recipe_list(StepFrame& f) {
  auto recipes = PELMORA_TRY(list_production_recipes(f.ctx.ws, f.scope.scope_key));
  return make_result<ResultKind::Recipes>(ItemsResult{pjson::to_value(recipes)});
}

// A step always saves a new recipe: the input names no id.
StepOutcome recipe_save(StepFrame& f, const agent::RecipeSaveArgs& a) {
  NewRecipe input;
  input.title_fa = a.title_fa;
  input.kinds = a.kinds;
  input.notes = a.notes;
  input.scenario = a.scenario;
  if (a.backdrop) input.backdrop = production::RecipeBackdrop{a.backdrop->style_id, a.backdrop->per_product};
  input.answers = a.answers;
  input.templates = a.templates.by_kind;
  input.schedule = a.schedule;
  auto saved = PELMORA_TRY(save_production_recipe(f.ctx.ws, f.scope.scope_key, input));
  return make_result<ResultKind::RecipeSaved>(RecipeSavedResult{pjson::to_value(saved)});
}

}  // namespace

core::Result<production::Recipe, CommandError> find_recipe(const workspace::Workspace& ws, std::string_view scope_key,
                                                           std::string_view recipe_id) {
  auto recipes = PELMORA_TRY(list_production_recipes(ws, scope_key));
  for (auto& entry : recipes)
    if (entry.recipe.id == recipe_id) return std::move(entry.recipe);
  return refusal(CommandError::RecipeUnknown);
}

MakeRequest recipe_make_request(const production::Recipe& recipe, std::vector<std::string> product_ids,
                                const std::optional<std::string>& notes,
                                const std::map<std::string, std::string>& answers) {
  MakeRequest request;
  request.product_ids = std::move(product_ids);
  request.kinds = recipe.kinds;
  request.notes = notes ? *notes : recipe.notes;
  if (recipe.scenario) {
    ScenarioChoice scenario{*recipe.scenario, recipe.answers};
    for (const auto& [key, value] : answers) scenario.answers[key] = value;
    request.scenario = std::move(scenario);
  }
  if (recipe.backdrop) request.backdrop = production::BackdropPlan{recipe.backdrop->style_id, recipe.backdrop->per_product};
  request.templates.by_kind = recipe.templates;
  request.schedule = recipe.schedule;
  return request;
}

namespace {

// The run is counted once its job has started; a failed count does not fail the step.
StepOutcome recipe_run(StepFrame& f, const agent::RecipeRunArgs& a) {
  auto recipe = PELMORA_TRY(find_recipe(f.ctx.ws, f.scope.scope_key, a.recipe_id));
  auto job = PELMORA_TRY(f.ctx.host.start_catalog_make(f.ctx.cloud, recipe_make_request(recipe, a.product_ids, a.notes, a.answers)));
  (void)workspace::count_recipe_run(f.ctx.ws, f.scope.scope_key, a.recipe_id);
  return make_result<ResultKind::MakeStarted>(MakeStartedResult{std::move(job)});
}

}  // namespace

std::optional<StepOutcome> production_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("campaign.plan"):
      return campaign_plan(f, get<call_index("campaign.plan")>(call));
    case call_index("campaign.run"):
      return campaign_run(f, get<call_index("campaign.run")>(call));
    case call_index("recipe.list"):
      return recipe_list(f);
    case call_index("recipe.save"):
      return recipe_save(f, get<call_index("recipe.save")>(call));
    case call_index("recipe.run"):
      return recipe_run(f, get<call_index("recipe.run")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
