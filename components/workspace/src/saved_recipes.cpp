/*
 * Stores saved recipes per scope as a body of text with a run counter, and lists the most used
 * first. Saving either replaces the body of an existing recipe or adds a new one, as long as the
 * scope is below its limit. Every statement binds the scope key, so an id from another scope is
 * treated as not found.
 */
#include "workspace/saved_recipes.hpp"

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kList =
    "SELECT id, body, runs, created_at, last_run_at FROM saved_recipes WHERE scope_key = ?1 "
    "ORDER BY runs DESC, created_at DESC, rowid DESC";
constexpr std::string_view kRead =
    "SELECT id, body, runs, created_at, last_run_at FROM saved_recipes WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kExists = "SELECT 1 FROM saved_recipes WHERE scope_key = ?1 AND id = ?2";
// Changes the body alone, so an edited recipe keeps its run count, its creation time and with them
// its place in the list.
constexpr std::string_view kReplaceBody = "UPDATE saved_recipes SET body = ?3 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kCount = "SELECT COUNT(*) FROM saved_recipes WHERE scope_key = ?1";
// Run count and last run are left to the table's defaults, as a new recipe has not run yet.
constexpr std::string_view kInsert =
    "INSERT INTO saved_recipes (scope_key, id, body, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kDelete = "DELETE FROM saved_recipes WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kCountRun =
    "UPDATE saved_recipes SET runs = runs + 1, last_run_at = ?3 WHERE scope_key = ?1 AND id = ?2";

// Both selects list the same five columns in this order, and the initializer fills the struct by
// position.
SavedRecipe read_recipe(detail::Row& r) {
  return SavedRecipe{r.text(0), r.text(1), r.u32(2), r.u64(3), r.opt_u64(4)};
}

}  // namespace

WsResult<std::vector<SavedRecipe>> list_saved_recipes(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) { return detail::query_all(c, kList, read_recipe, scope_key); });
}

WsResult<std::optional<SavedRecipe>> read_saved_recipe(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::query_one(c, kRead, read_recipe, scope_key, id); });
}

WsResult<bool> save_recipe(const Workspace& ws, std::string_view scope_key, std::string_view id,
                           std::string_view body) {
  // The lock is held from the look-up to the write, so two saves of this process cannot both pass
  // the limit; the write itself is one statement.
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    auto exists = detail::row_exists(c, kExists, scope_key, id);
    if (!exists) return fail(std::move(exists).error());
    // An existing recipe is replaced before the limit is looked at, so editing still works in a
    // full scope.
    if (*exists) {
      if (auto r = c.execute(kReplaceBody, scope_key, id, body); !r) return fail(std::move(r).error());
      return true;
    }
    auto count = detail::query_one(c, kCount, detail::first_i64, scope_key);
    if (!count) return fail(std::move(count).error());
    // False means the scope is full. The comparison includes equality: with the limit already
    // reached, one more row would exceed it.
    if (count->value_or(0) >= kSavedRecipesPerScope) return false;
    if (auto r = c.execute(kInsert, scope_key, id, body, detail::now_secs()); !r) return fail(std::move(r).error());
    return true;
  });
}

WsResult<bool> delete_saved_recipe(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kDelete, scope_key, id)); });
}

// The addition happens inside the statement, so no count is read first and none can be lost
// between a read and a write. An unknown recipe gives false and is not created.
WsResult<bool> count_recipe_run(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  const std::int64_t now = detail::now_secs();
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kCountRun, scope_key, id, now)); });
}

}  // namespace workspace
