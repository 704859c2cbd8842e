/*
 * Lists, checks and saves a brand's production recipes. Built-in recipes come from the production
 * library and saved ones from workspace rows whose body is JSON text; both pass through one helper
 * that adds run counts and whether the recipe can run. Saving builds a full recipe from the
 * request, checks it, writes it, then reads the row back for its counts. Reading and saving apply
 * the same validity check to a recipe.
 */
#include "context/production/brand_recipes.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "lib/errors/workspace.hpp"
#include "production/scenarios.hpp"
#include "workspace/saved_recipes.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// A recipe without a scenario has nothing to restrict it and counts as runnable.
bool recipe_runnable(const production::Recipe& recipe) {
  return !recipe.scenario || scenario_runnable(*recipe.scenario, recipe.kinds);
}

RecipeEntry entry_of(production::Recipe recipe, std::uint32_t runs, std::optional<std::uint64_t> last_run_at) {
  // Worked out before the move below, since a moved-from recipe could no longer be read for its
  // scenario and kinds.
  const bool runnable = recipe_runnable(recipe);
  return RecipeEntry{std::move(recipe), runs, last_run_at, runnable};
}

// The saved row's recipe when its body still reads and keeps every rule.
std::optional<production::Recipe> stored_recipe(const workspace::SavedRecipe& row) {
  auto recipe = pjson::from_text<production::Recipe>(row.body);
  if (!recipe || production::recipe_invalid_field(*recipe)) return std::nullopt;
  return std::move(*recipe);
}

}  // namespace

bool scenario_runnable(std::string_view scenario_id, const std::vector<std::string>& kinds) {
  const production::Scenario* scenario = production::find_ad_scenario(scenario_id);
  if (scenario == nullptr) return false;
  if (scenario->per != production::ScenarioPer::Set) return true;
  const bool carousel = std::find(scenario->formats.begin(), scenario->formats.end(), "carousel") != scenario->formats.end();
  // The kinds must equal the one-element list: an empty list or carousel together with post is
  // refused, even when the scenario offers the carousel format.
  return scenario->series.empty() && carousel && kinds == std::vector<std::string>{"carousel"};
}

std::map<std::string, std::string> recipe_promo_texts(const std::map<std::string, std::string>& texts) {
  std::map<std::string, std::string> out;
  for (const char* key : {"discount", "end_time"}) {
    const auto it = texts.find(key);
    // Trimming serves only the blank test: a text of three spaces is dropped, while " 20 " is kept
    // with its spaces.
    if (it != texts.end() && !core::trim_white_space(it->second).empty()) out.emplace(it->first, it->second);
  }
  return out;
}

Res<std::vector<RecipeEntry>> list_production_recipes(const workspace::Workspace& ws, std::string_view scope_key) {
  std::vector<RecipeEntry> out;
  // Built-in recipes have no saved row, so they carry 0 runs and no last run.
  for (auto& recipe : production::builtin_recipes()) out.push_back(entry_of(std::move(recipe), 0, std::nullopt));
  auto rows = workspace::list_saved_recipes(ws, scope_key);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  // A row whose body no longer reads or validates is skipped, so one bad row doesn't fail the
  // whole list.
  for (const auto& row : *rows)
    if (auto recipe = stored_recipe(row)) out.push_back(entry_of(std::move(*recipe), row.runs, row.last_run_at));
  return out;
}

Res<SavedRecipeView> save_production_recipe(const workspace::Workspace& ws, std::string_view scope_key,
                                            const NewRecipe& request) {
  auto rows = workspace::list_saved_recipes(ws, scope_key);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  // Holds built-in and saved ids alike, so that the new id can be chosen clear of both.
  std::vector<std::string> taken;
  for (const auto& recipe : production::builtin_recipes()) taken.push_back(recipe.id);
  for (const auto& row : *rows) taken.push_back(row.id);

  std::string id;
  if (request.id) {
    // Only saved rows are searched, so naming a built-in recipe's id is refused as unknown and
    // can't replace it.
    const bool saved = std::any_of(rows->begin(), rows->end(), [&](const auto& row) { return row.id == *request.id; });
    if (!saved) return refusal(Ipc::RecipeUnknown);
    id = *request.id;
  } else {
    id = production::make_recipe_id(request.title_fa, taken);
  }

  production::Recipe recipe;
  recipe.schema = std::string(production::kRecipeSchema);
  recipe.id = id;
  recipe.title_fa = std::string(core::trim_white_space(request.title_fa));
  recipe.owner = "brand";
  recipe.kinds = request.kinds;
  recipe.notes = std::string(core::trim_white_space(request.notes));
  recipe.scenario = request.scenario;
  recipe.backdrop = request.backdrop;
  recipe.templates = request.templates;
  recipe.schedule = request.schedule;
  recipe.answers = recipe_promo_texts(request.answers);
  // This is the check that listing repeats; a recipe failing it must not be written, or it would
  // be stored and then left out of the list.
  if (production::recipe_invalid_field(recipe)) return refusal(Ipc::RecipeInvalid);
  auto body = pjson::try_to_text(recipe);
  if (!body) return refusal(Ipc::RecipeInvalid);

  auto saved = workspace::save_recipe(ws, scope_key, id, *body);
  if (!saved) return core::unexpected(workspace_error_to_ipc(std::move(saved).error()));
  // A workspace failure and a false answer are kept apart: the first passes on its own error, the
  // second is answered as the recipe limit.
  if (!*saved) return refusal(Ipc::RecipeLimit);
  // The row is read back for its run counts, so a replaced recipe answers with what is stored for
  // it instead of starting at 0.
  auto row = workspace::read_saved_recipe(ws, scope_key, id);
  if (!row) return core::unexpected(workspace_error_to_ipc(std::move(row).error()));
  if (!*row) return refusal(Ipc::RecipeUnknown);
  return entry_of(std::move(recipe), (*row)->runs, (*row)->last_run_at);
}

}  // namespace studio
