#pragma once
// The production recipe ("pelmora.recipe/2"): its rules, the built-in recipes and a free id from a
// title. Also the two backdrop choices that travel inside larger arguments.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"

namespace production {

// The backdrop choice of a saved recipe; unknown keys are refused.
struct RecipeBackdrop {
  std::optional<std::string> style_id;
  bool per_product = false;
  friend bool operator==(const RecipeBackdrop&, const RecipeBackdrop&) = default;
};

// The same choice for a catalogue-making run or a campaign; unknown keys are skipped.
struct BackdropPlan {
  std::optional<std::string> style_id;
  bool per_product = false;
  friend bool operator==(const BackdropPlan&, const BackdropPlan&) = default;
};

inline constexpr std::string_view kRecipeSchema = "pelmora.recipe/2";

struct Recipe {
  std::string schema;
  std::string id;
  std::string title_fa;
  std::string owner;  // "builtin" or "brand"
  std::vector<std::string> kinds;
  std::optional<std::string> scenario;
  std::map<std::string, std::string> answers;
  std::map<std::string, std::vector<std::string>> templates;
  std::optional<RecipeBackdrop> backdrop;
  bool schedule = false;
  std::string notes;
  friend bool operator==(const Recipe&, const Recipe&) = default;
};

// The name of the first rule the recipe breaks ("schema", "id", "title", "owner", "kinds",
// "scenario", "scenario_formats", "answers", "templates", "backdrop", "notes"), or none.
std::optional<std::string> recipe_invalid_field(const Recipe& recipe);

// A slug of the title ("recipe" when it gives none that starts with a letter), made free by "-2",
// "-3", ... against the ids in use.
std::string make_recipe_id(std::string_view title, const std::vector<std::string>& used);

Recipe new_builtin_recipe(std::string id, std::string title_fa, std::vector<std::string> kinds,
                          std::optional<std::string> scenario);

// Three plain recipes, then one per ad scenario in library order.
std::vector<Recipe> builtin_recipes();

}  // namespace production

template <>
struct pjson::Describe<production::RecipeBackdrop> {
  using R = production::RecipeBackdrop;
  static constexpr auto desc =
      pjson::record<R>("RecipeBackdrop", pjson::Unknown::Deny, pjson::fld<&R::style_id>("style_id", pjson::optional_default),
                       pjson::fld<&R::per_product>("per_product", pjson::defaulted));
};

template <>
struct pjson::Describe<production::BackdropPlan> {
  using R = production::BackdropPlan;
  static constexpr auto desc =
      pjson::record<R>("BackdropPlan", pjson::Unknown::Skip, pjson::fld<&R::style_id>("style_id", pjson::optional_default),
                       pjson::fld<&R::per_product>("per_product", pjson::defaulted));
};

template <>
struct pjson::Describe<production::Recipe> {
  using R = production::Recipe;
  static constexpr auto desc = pjson::record<R>(
      "Recipe", pjson::Unknown::Deny, pjson::fld<&R::schema>("schema"), pjson::fld<&R::id>("id"),
      pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::owner>("owner"), pjson::fld<&R::kinds>("kinds"),
      pjson::fld<&R::scenario>("scenario", pjson::optional_default),
      pjson::fld<&R::answers>("answers", pjson::defaulted), pjson::fld<&R::templates>("templates", pjson::defaulted),
      pjson::fld<&R::backdrop>("backdrop", pjson::optional_default), pjson::fld<&R::schedule>("schedule", pjson::defaulted),
      pjson::fld<&R::notes>("notes", pjson::defaulted));
};
