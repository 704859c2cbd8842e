/*
 * Saves, replaces, runs, lists and deletes recipes, and checks the limit of sixty in one scope and
 * the order of the list. A recipe is found by scope and id together, so one id can exist in two
 * scopes. Its run count and times belong to the row and outlive a new body.
 */
#include "workspace/saved_recipes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

class SavedRecipesTest : public wstest::StoreTest {
 protected:
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& r : ok(list_saved_recipes(ws(), kScope))) out.push_back(r.id);
    return out;
  }
};

TEST_F(SavedRecipesTest, SixtyPerScope) {
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(ok(save_recipe(ws(), kScope, "r" + std::to_string(i), "{}")));
  // A full scope answers false, not an error, and stores nothing.
  EXPECT_FALSE(ok(save_recipe(ws(), kScope, "r60", "{}")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_recipes"), 60);
  // Replacing works at the limit, and another scope has its own room.
  EXPECT_TRUE(ok(save_recipe(ws(), kScope, "r7", "{\"v\":2}")));
  EXPECT_EQ(ok(read_saved_recipe(ws(), kScope, "r7"))->body, "{\"v\":2}");
  // The id that was just refused fits here, since the limit counts one scope at a time.
  EXPECT_TRUE(ok(save_recipe(ws(), kOtherScope, "r60", "{}")));
  // Deleting makes room again.
  EXPECT_FALSE(ok(delete_saved_recipe(ws(), kScope, "r60")));
  EXPECT_TRUE(ok(delete_saved_recipe(ws(), kScope, "r0")));
  EXPECT_TRUE(ok(save_recipe(ws(), kScope, "r60", "{}")));
  // The place freed by "r0" went to "r60", so the scope is full again.
  EXPECT_FALSE(ok(save_recipe(ws(), kScope, "r61", "{}")));
}

TEST_F(SavedRecipesTest, RunsOrderTheListAndSurviveReplacement) {
  ASSERT_TRUE(ok(save_recipe(ws(), kScope, "old", "{}")));
  ASSERT_TRUE(ok(save_recipe(ws(), kScope, "mid", "{}")));
  ASSERT_TRUE(ok(save_recipe(ws(), kScope, "same-second", "{}")));
  ASSERT_TRUE(ok(save_recipe(ws(), kScope, "new", "{}")));
  // Fixed times replace those of the saves, which could all fall in one second. "same-second" and
  // "new" share 300 to force the last tie-break.
  raw().exec("UPDATE saved_recipes SET created_at = CASE id WHEN 'old' THEN 100 WHEN 'mid' THEN 200 ELSE 300 END");
  // Runs end at 3 for "old", 2 for "mid" and 0 for the others, so the oldest recipe leads the
  // list.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ok(count_recipe_run(ws(), kScope, "old")));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(ok(count_recipe_run(ws(), kScope, "mid")));
  EXPECT_FALSE(ok(count_recipe_run(ws(), kOtherScope, "old")));
  EXPECT_FALSE(ok(count_recipe_run(ws(), kScope, "missing")));
  // Most runs first; equal runs newer first; equal seconds the later insert first.
  EXPECT_EQ(ids(), (std::vector<std::string>{"old", "mid", "new", "same-second"}));

  const auto before = ok(read_saved_recipe(ws(), kScope, "old"));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->runs, 3u);
  EXPECT_EQ(before->created_at, 100u);
  ASSERT_TRUE(before->last_run_at);
  // Saving over an existing id changes the body and keeps runs, created_at and last_run_at.
  ASSERT_TRUE(ok(save_recipe(ws(), kScope, "old", "{\"v\":2}")));
  const auto after = ok(read_saved_recipe(ws(), kScope, "old"));
  EXPECT_EQ(after->body, "{\"v\":2}");
  EXPECT_EQ(after->runs, 3u);
  EXPECT_EQ(after->created_at, 100u);
  EXPECT_EQ(after->last_run_at, before->last_run_at);
  EXPECT_EQ(ok(read_saved_recipe(ws(), kScope, "new"))->last_run_at, std::nullopt);
  EXPECT_FALSE(ok(read_saved_recipe(ws(), kOtherScope, "old")));

  // A count below zero cannot be read as unsigned, and this one row fails the whole list.
  raw().exec("UPDATE saved_recipes SET runs = -1 WHERE id = 'new'");
  auto r = list_saved_recipes(ws(), kScope);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
}

}  // namespace
