#pragma once
// The recipe commands: the selected brand's production recipes listed, saved, deleted and counted
// when one is run.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/production_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::vector<RecipeEntry>, CommandError> recipe_list(workspace::Workspace& ws);
core::Result<SavedRecipeView, CommandError> recipe_save(workspace::Workspace& ws, NewRecipe recipe);
// Built-in recipes cannot be deleted ("recipe.builtin").
core::Result<void, CommandError> recipe_delete(workspace::Workspace& ws, std::string id);
// One more run of a saved recipe; an id that names none changes nothing.
core::Result<void, CommandError> recipe_used(workspace::Workspace& ws, std::string id);

void register_recipes_commands(CommandTable& t);

}  // namespace studio
