#pragma once
// The brand's production recipes: the built-in ones and the ones its team saved, listed with their
// run counts, and the saving of a recipe from the page or the assistant.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/production_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Whether a recipe of this scenario and these kinds can be run: a scenario made for a set of
// products runs only as a single carousel without series steps; an unknown scenario never runs.
bool scenario_runnable(std::string_view scenario_id, const std::vector<std::string>& kinds);

// The texts a saved recipe keeps: "discount" and "end_time" when not blank, unchanged.
std::map<std::string, std::string> recipe_promo_texts(const std::map<std::string, std::string>& texts);

// The built-in recipes, then the scope's saved ones that still read as valid recipes.
core::Result<std::vector<RecipeEntry>, CommandError> list_production_recipes(const workspace::Workspace& ws,
                                                                             std::string_view scope_key);

// Saves a new recipe (a free id from its title) or replaces the body of a saved one.
core::Result<SavedRecipeView, CommandError> save_production_recipe(const workspace::Workspace& ws,
                                                                   std::string_view scope_key, const NewRecipe& request);

}  // namespace studio
