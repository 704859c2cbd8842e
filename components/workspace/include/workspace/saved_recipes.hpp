#pragma once
// Saved recipes: the production recipes a brand's team keeps for reuse, at most 60 per scope, with
// a count of their runs. The body is the callers' JSON text, stored unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

inline constexpr std::int64_t kSavedRecipesPerScope = 60;

struct SavedRecipe {
  std::string id;
  std::string body;
  std::uint32_t runs = 0;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> last_run_at;
};

// Most run first, then newest.
WsResult<std::vector<SavedRecipe>> list_saved_recipes(const Workspace& ws,
                                                                          std::string_view scope_key);

WsResult<std::optional<SavedRecipe>> read_saved_recipe(const Workspace& ws,
                                                                           std::string_view scope_key,
                                                                           std::string_view id);

// Replaces the body of an existing recipe, or inserts a new one while the scope holds fewer than
// 60. False when the recipe is new and the scope is full.
WsResult<bool> save_recipe(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                               std::string_view body);

WsResult<bool> delete_saved_recipe(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view id);

WsResult<bool> count_recipe_run(const Workspace& ws, std::string_view scope_key,
                                                    std::string_view id);

}  // namespace workspace
