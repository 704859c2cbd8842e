#include "workspace/saved_recipes.hpp"

#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

using detail::Res;
using detail::Row;

constexpr std::string_view kList =
    "SELECT id, body, runs, created_at, last_run_at FROM saved_recipes WHERE scope_key = ?1 "
    "ORDER BY runs DESC, created_at DESC, rowid DESC";
constexpr std::string_view kRead =
    "SELECT id, body, runs, created_at, last_run_at FROM saved_recipes WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kExists = "SELECT 1 FROM saved_recipes WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kReplaceBody = "UPDATE saved_recipes SET body = ?3 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kCount = "SELECT COUNT(*) FROM saved_recipes WHERE scope_key = ?1";
constexpr std::string_view kInsert =
    "INSERT INTO saved_recipes (scope_key, id, body, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kDelete = "DELETE FROM saved_recipes WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kCountRun =
    "UPDATE saved_recipes SET runs = runs + 1, last_run_at = ?3 WHERE scope_key = ?1 AND id = ?2";

Res<SavedRecipe> read_recipe(const Row& r) {
  auto runs = r.u32(2);
  if (!runs) return core::unexpected(std::move(runs).error());
  auto created = r.u64(3);
  if (!created) return core::unexpected(std::move(created).error());
  auto last_run = r.opt_u64(4);
  if (!last_run) return core::unexpected(std::move(last_run).error());
  return SavedRecipe{r.text(0), r.text(1), *runs, *created, *last_run};
}

Res<bool> changed(Res<std::int64_t> r) {
  if (!r) return core::unexpected(std::move(r).error());
  return *r > 0;
}

}  // namespace

core::Result<std::vector<SavedRecipe>, WorkspaceError> list_saved_recipes(const Workspace& ws,
                                                                          std::string_view scope_key) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::vector<SavedRecipe>> {
    std::vector<SavedRecipe> out;
    auto walked = detail::each_row(
        db, kList,
        [&](const Row& r) -> Res<void> {
          auto recipe = read_recipe(r);
          if (!recipe) return core::unexpected(std::move(recipe).error());
          out.push_back(std::move(*recipe));
          return {};
        },
        scope_key);
    if (!walked) return core::unexpected(std::move(walked).error());
    return out;
  });
}

core::Result<std::optional<SavedRecipe>, WorkspaceError> read_saved_recipe(const Workspace& ws,
                                                                           std::string_view scope_key,
                                                                           std::string_view id) {
  return detail::locked(ws, [&](sqlite3* db) { return detail::first_row(db, kRead, read_recipe, scope_key, id); });
}

core::Result<bool, WorkspaceError> save_recipe(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                               std::string_view body) {
  // The lock is held from the look-up to the write, so two saves of this process cannot both pass
  // the limit.
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto exists = detail::first_row(db, kExists, [](const Row&) -> Res<bool> { return true; }, scope_key, id);
    if (!exists) return core::unexpected(std::move(exists).error());
    if (*exists) return changed(detail::exec(db, kReplaceBody, scope_key, id, body)).transform([](bool) { return true; });
    auto count = detail::first_row(db, kCount, [](const Row& r) -> Res<std::int64_t> { return r.i64(0); }, scope_key);
    if (!count) return core::unexpected(std::move(count).error());
    if (count->value_or(0) >= kSavedRecipesPerScope) return false;
    if (auto r = detail::exec(db, kInsert, scope_key, id, body, core::unix_now()); !r)
      return core::unexpected(std::move(r).error());
    return true;
  });
}

core::Result<bool, WorkspaceError> delete_saved_recipe(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view id) {
  return detail::locked(ws, [&](sqlite3* db) { return changed(detail::exec(db, kDelete, scope_key, id)); });
}

core::Result<bool, WorkspaceError> count_recipe_run(const Workspace& ws, std::string_view scope_key,
                                                    std::string_view id) {
  const std::int64_t now = core::unix_now();
  return detail::locked(ws, [&](sqlite3* db) { return changed(detail::exec(db, kCountRun, scope_key, id, now)); });
}

}  // namespace workspace
