/*
 * Lists, saves, deletes and counts production recipes for the selected brand. Every command
 * resolves the brand scope first and passes it along with the recipe or its id, so stored recipes
 * are reached only through that scope.
 */
#include "commands/production/recipes_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "context/production/brand_recipes.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/saved_recipes.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

}  // namespace

core::Result<std::vector<RecipeEntry>, CommandError> recipe_list(workspace::Workspace& ws) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  return list_production_recipes(ws, scope);
}

core::Result<SavedRecipeView, CommandError> recipe_save(workspace::Workspace& ws, NewRecipe recipe) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  return save_production_recipe(ws, scope, recipe);
}

core::Result<void, CommandError> recipe_delete(workspace::Workspace& ws, std::string id) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  // Built-in recipes come from a table in the program, not from the workspace. Testing the id
  // first gives them their own refusal instead of sending the id to the delete as if it were a
  // saved recipe.
  for (const auto& builtin : production::builtin_recipes())
    if (builtin.id == id) return refusal(Ipc::RecipeBuiltin);
  auto deleted = workspace::delete_saved_recipe(ws, scope, id);
  if (!deleted) return core::unexpected(workspace_error_to_ipc(std::move(deleted).error()));
  // The delete has two layers: an error means the workspace failed, while a false value means that
  // it worked but no recipe had this id.
  if (!*deleted) return refusal(Ipc::RecipeUnknown);
  return {};
}

// The count's result is dropped, so a failed count does not disturb the run it belongs to; only a
// missing brand scope makes this command fail.
core::Result<void, CommandError> recipe_used(workspace::Workspace& ws, std::string id) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  (void)workspace::count_recipe_run(ws, scope, id);
  return {};
}

void register_recipes_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("recipe_list", &recipe_list, ws);
  t.task("recipe_save", &recipe_save, ws, arg<NewRecipe>("recipe"));
  t.task("recipe_delete", &recipe_delete, ws, arg<std::string>("id"));
  t.task("recipe_used", &recipe_used, ws, arg<std::string>("id"));
}

}  // namespace studio
