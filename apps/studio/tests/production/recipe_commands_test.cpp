// The recipe commands of a signed-in brand: the built-in recipes first, saving with a free id, the
// kept answers and trimmed texts, the limit of 60 with a row that no longer reads, deleting and
// counting runs, and whether a recipe can be run.

#include <gtest/gtest.h>

#include "commands/production/recipes_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/brand_recipes.hpp"
#include "production/recipes.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/saved_recipes.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Checks the recipe rules directly in two small tests, then the recipe commands through the
// command table. Saved recipes are rows under the scope key of the selected brand, and the list
// puts them after the built-in ones. Within a test the steps build on each other: a save takes an
// id, a run changes the order, and selecting another brand changes which rows are seen.
TEST(RecipeEntries, Runnable) {
  const struct {
    const char* scenario;
    std::vector<std::string> kinds;
    bool runnable;
  } cases[] = {
      {"sale", {"post", "story"}, true},               // made per product
      {"occasion", {"post"}, true},                    // made per campaign
      {"lookbook", {"carousel"}, true},                // a set as one carousel
      {"lookbook", {"carousel", "post"}, false},
      {"lookbook", {"post"}, false},
      {"price_list", {"carousel"}, true},
      {"bundle", {"carousel", "carousel"}, false},     // exactly one carousel
      {"no_such_scenario", {"post"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(scenario_runnable(c.scenario, c.kinds), c.runnable) << c.scenario;
}

TEST(RecipeEntries, PromoTexts) {
  // Shows three reasons to drop an answer: a blank value, a key in other letter case, and an
  // unknown key. What is kept is not trimmed, so " 20% " keeps its spaces.
  const std::map<std::string, std::string> texts = {
      {"discount", " 20% "}, {"end_time", "   "}, {"Discount", "5%"}, {"other", "x"}};
  EXPECT_EQ(recipe_promo_texts(texts), (std::map<std::string, std::string>{{"discount", " 20% "}}));
  EXPECT_EQ(recipe_promo_texts({{"end_time", "Friday"}}), (std::map<std::string, std::string>{{"end_time", "Friday"}}));
}

class RecipeCommands : public test::ProjectFixture {
 protected:
  RecipeCommands() {
    table.begin_module("recipes");
    register_recipes_commands(table);
    // Needs a brand already selected by the base fixture, as the result is taken unchecked. It is
    // read once and stays the first brand's key even after a test selects another.
    key = current_brand_scope(*ws).value();
  }
  test::Answer save(json recipe) { return call("recipe_save", {{"recipe", std::move(recipe)}}); }
  json list() {
    const test::Answer r = call("recipe_list");
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }
  // The saved entries of the list (those after the built-in ones).
  json saved() {
    // Keeps the order of the list, so the first entry here can be used to check how saved recipes
    // are sorted.
    json out = json::array();
    for (const json& e : list())
      if (e["owner"] == "brand") out.push_back(e);
    return out;
  }
  std::string key;
};

TEST_F(RecipeCommands, BuiltInRecipesComeFirstWithoutRuns) {
  const json entries = list();
  const auto builtin = production::builtin_recipes();
  // Nothing has been saved yet, so the list must match the built-in recipes one for one and in the
  // same order.
  ASSERT_EQ(entries.size(), builtin.size());
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    EXPECT_EQ(entries[i]["id"], builtin[i].id);
    EXPECT_EQ(entries[i]["runs"], 0);
    EXPECT_EQ(entries[i]["last_run_at"], nullptr);
  }
  EXPECT_TRUE(entries[0]["runnable"].get<bool>()) << "no scenario";
}

TEST_F(RecipeCommands, SaveGivesAFreeIdAndKeepsOnlyThePromoAnswers) {
  const test::Answer first = save({{"title_fa", " Spring Sale "},
                                   {"kinds", {"post", "story"}},
                                   {"notes", "  soft light  "},
                                   {"scenario", "sale"},
                                   {"answers", {{"discount", " 20% "}, {"end_time", "  "}, {"tone", "warm"}}},
                                   {"backdrop", {{"style_id", "studio"}, {"per_product", true}}},
                                   {"ignored", 1}});
  ASSERT_TRUE(first.ok) << first.value;
  // Compares the whole text, so the order of the fields counts too. Title and notes are trimmed,
  // the blank end_time and the tone are dropped, the unknown field is ignored, and templates and
  // schedule get their defaults.
  EXPECT_EQ(first.text,
            R"({"schema":"pelmora.recipe/2","id":"spring-sale","title_fa":"Spring Sale","owner":"brand",)"
            R"("kinds":["post","story"],"scenario":"sale","answers":{"discount":" 20% "},"templates":{},)"
            R"("backdrop":{"style_id":"studio","per_product":true},"schedule":false,"notes":"soft light",)"
            R"("runs":0,"last_run_at":null,"runnable":true})");

  // The id is made from the title. As spring-sale is taken, the same title gets the suffix -2.
  const test::Answer second = save({{"title_fa", " Spring Sale "}, {"kinds", {"post"}}});
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(second.value["id"], "spring-sale-2") << "a second recipe, not an overwrite";
  EXPECT_EQ(second.value["scenario"], nullptr);
  EXPECT_EQ(second.value["backdrop"], nullptr);
  EXPECT_EQ(saved().size(), 2u);

  // A save that carries an id is an edit and needs a saved recipe of this brand, so a built-in id
  // is as unknown as an invented one.
  const struct {
    const char* what;
    json recipe;
    const char* code;
  } refused[] = {
      {"a built-in id", {{"id", "direct-post"}, {"title_fa", "x"}, {"kinds", {"post"}}}, "recipe.unknown"},
      {"an unknown id", {{"id", "nothing"}, {"title_fa", "x"}, {"kinds", {"post"}}}, "recipe.unknown"},
      {"no kinds", {{"title_fa", "x"}, {"kinds", json::array()}}, "recipe.invalid"},
      {"a blank title", {{"title_fa", "   "}, {"kinds", {"post"}}}, "recipe.invalid"},
      {"an unknown scenario", {{"title_fa", "x"}, {"kinds", {"post"}}, {"scenario", "nope"}}, "recipe.invalid"},
      {"a kind the scenario lacks", {{"title_fa", "x"}, {"kinds", {"post"}}, {"scenario", "flash_sale"}},
       "recipe.invalid"},
  };
  for (const auto& c : refused) EXPECT_EQ(code(save(c.recipe)), c.code) << c.what;
  EXPECT_EQ(saved().size(), 2u) << "a refused save writes nothing";
}

TEST_F(RecipeCommands, LimitOfSixtyCountsARowThatNoLongerReads) {
  // Written past the command, because its content does not read as a recipe. It stays hidden from
  // the list but takes one of the 60 places, leaving room for 59 saves.
  ASSERT_TRUE(workspace::save_recipe(*ws, key, "broken", R"({"schema":"old"})").value());
  for (int i = 0; i < 59; ++i)
    ASSERT_TRUE(save({{"title_fa", "Recipe " + std::to_string(i)}, {"kinds", {"post"}}}).ok) << i;
  EXPECT_EQ(saved().size(), 59u) << "the broken row is left out";
  EXPECT_EQ(code(save({{"title_fa", "One more"}, {"kinds", {"post"}}})), "recipe.limit");
  // An edit adds no row, so it still works at the limit. The id recipe-7 came from the title
  // "Recipe 7" in the loop above.
  const test::Answer again = save({{"id", "recipe-7"}, {"title_fa", "Seventh"}, {"kinds", {"story"}}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(again.value["title_fa"], "Seventh");
  EXPECT_EQ(saved().size(), 59u);
}

TEST_F(RecipeCommands, DeleteAndCountRuns) {
  const std::string a = save({{"title_fa", "Alpha"}, {"kinds", {"post"}}}).value["id"];
  const std::string b = save({{"title_fa", "Beta"}, {"kinds", {"post"}}}).value["id"];
  EXPECT_EQ(saved()[0]["id"], b) << "newest first while neither has run";

  // Counting a run answers ok for a built-in or unknown id as well, but of these three calls it is
  // the one for a that changes a saved recipe.
  EXPECT_TRUE(call("recipe_used", {{"id", "direct-post"}}).ok);
  EXPECT_TRUE(call("recipe_used", {{"id", "nothing"}}).ok);
  EXPECT_TRUE(call("recipe_used", {{"id", a}}).ok);
  // With one run against none, a moves ahead of b, although b is newer.
  const json after = saved();
  EXPECT_EQ(after[0]["id"], a) << "more runs first";
  EXPECT_EQ(after[0]["runs"], 1);
  EXPECT_TRUE(after[0]["last_run_at"].is_number());
  EXPECT_EQ(list()[0]["runs"], 0) << "a built-in recipe keeps no count";

  const test::Answer edited = save({{"id", a}, {"title_fa", "Alpha two"}, {"kinds", {"post"}}});
  EXPECT_EQ(edited.value["runs"], 1) << "an edit keeps the count";

  // Deleting tells a built-in id apart from an unknown one, whereas saving gives recipe.unknown
  // for both.
  EXPECT_EQ(code(call("recipe_delete", {{"id", "direct-post"}})), "recipe.builtin");
  EXPECT_EQ(code(call("recipe_delete", {{"id", "nothing"}})), "recipe.unknown");
  EXPECT_TRUE(call("recipe_delete", {{"id", a}}).ok);
  // A second delete of the same id is an error, not a silent success.
  EXPECT_EQ(code(call("recipe_delete", {{"id", a}})), "recipe.unknown");
  ASSERT_EQ(saved().size(), 1u);

  // The commands read the selected brand at each call, so the change takes effect at once. Recipe
  // b still belongs to the first brand and can be neither listed nor deleted from here.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  EXPECT_EQ(saved().size(), 0u) << "another brand's recipes";
  EXPECT_EQ(code(call("recipe_delete", {{"id", b}})), "recipe.unknown");
}

}  // namespace
}  // namespace studio
