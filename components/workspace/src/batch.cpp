#include "workspace/batch.hpp"

#include <limits>

#include "batch_columns.hpp"
#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

using detail::Res;
using detail::Row;

constexpr std::string_view kInsertBatch =
    "INSERT INTO batches (id, name, status, created_at, scope_key, columns) VALUES (?1, ?2, 'pending', ?3, ?4, ?5)";
constexpr std::string_view kInsertItem =
    "INSERT INTO batch_items (id, batch_id, position, name, image_path, status, cells) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6)";
constexpr std::string_view kListBatches =
    "SELECT b.id, b.name, b.status, b.error_code, b.columns, "
    "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id), "
    "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id AND i.status = 'done'), "
    "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id AND i.status = 'failed'), "
    "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id AND i.post_id IS NOT NULL) "
    "FROM batches b WHERE b.scope_key = ?1 ORDER BY b.created_at DESC, b.rowid DESC";
constexpr std::string_view kListItems =
    "SELECT id, batch_id, position, name, image_path, cells, status, result_path, result_caption, result_title, "
    "error_code, post_id FROM batch_items WHERE batch_id = ?1 ORDER BY position";
constexpr std::string_view kBatchScope = "SELECT scope_key FROM batches WHERE id = ?1";
constexpr std::string_view kReadRecipe =
    "SELECT batch_id, project_id, network, format, image_folder, image_slot, slot_texts, caption_template, "
    "title_template, counter FROM batch_recipes WHERE batch_id = ?1";
constexpr std::string_view kRecipeCounter = "SELECT counter FROM batch_recipes WHERE batch_id = ?1";
constexpr std::string_view kUpsertRecipe =
    "INSERT INTO batch_recipes (batch_id, scope_key, project_id, network, format, image_folder, image_slot, "
    "slot_texts, caption_template, title_template, counter, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12) "
    "ON CONFLICT (batch_id) DO UPDATE SET project_id = excluded.project_id, network = excluded.network, "
    "format = excluded.format, image_folder = excluded.image_folder, image_slot = excluded.image_slot, "
    "slot_texts = excluded.slot_texts, caption_template = excluded.caption_template, "
    "title_template = excluded.title_template, counter = excluded.counter, updated_at = excluded.updated_at";
constexpr std::string_view kStartRun =
    "UPDATE batches SET status = 'running', error_code = NULL WHERE id = ?1 AND status != 'running'";
constexpr std::string_view kResetItems =
    "UPDATE batch_items SET status = 'pending', result_path = NULL, result_caption = NULL, result_title = NULL, "
    "error_code = NULL WHERE batch_id = ?1 AND post_id IS NULL";
constexpr std::string_view kFinish = "UPDATE batches SET status = ?2, error_code = ?3 WHERE id = ?1";
constexpr std::string_view kItemDone =
    "UPDATE batch_items SET status = 'done', result_path = ?2, result_caption = ?3, result_title = ?4, "
    "error_code = NULL WHERE id = ?1 AND post_id IS NULL";
constexpr std::string_view kItemFailed =
    "UPDATE batch_items SET status = 'failed', result_path = NULL, result_caption = NULL, result_title = NULL, "
    "error_code = ?2 WHERE id = ?1 AND post_id IS NULL";
constexpr std::string_view kItemPost = "UPDATE batch_items SET post_id = ?2 WHERE id = ?1 AND post_id IS NULL";
constexpr std::string_view kInterrupt = "UPDATE batches SET status = 'interrupted' WHERE status = 'running'";

Res<BatchRecipe> read_recipe_row(const Row& r) {
  auto counter = r.u64(9);
  if (!counter) return core::unexpected(std::move(counter).error());
  return BatchRecipe{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                     r.text(5), detail::read_string_map(r.text(6)), r.text(7), r.text(8), *counter};
}

Res<BatchItem> read_item(const Row& r) {
  auto position = r.u32(2);
  if (!position) return core::unexpected(std::move(position).error());
  return BatchItem{r.text(0),     r.text(1),     *position,     r.text(3),
                   r.opt_text(4), detail::read_string_map(r.text(5)), r.text(6), r.opt_text(7),
                   r.opt_text(8), r.opt_text(9), r.opt_text(10), r.opt_text(11)};
}

Res<void> done(Res<std::int64_t> r) {
  if (!r) return core::unexpected(std::move(r).error());
  return {};
}

Res<bool> changed(Res<std::int64_t> r) {
  if (!r) return core::unexpected(std::move(r).error());
  return *r > 0;
}

}  // namespace

core::Result<std::string, WorkspaceError> insert_batch(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view name, const std::vector<std::string>& columns,
                                                       const std::vector<NewBatchItem>& items) {
  std::string id = core::uuid_v4();
  const std::int64_t now = core::unix_now();
  const std::string columns_json = detail::write_string_list(columns);
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::string> {
    auto tx = detail::Tx::begin(db);
    if (!tx) return core::unexpected(std::move(tx).error());
    if (auto r = detail::exec(db, kInsertBatch, id, name, now, scope_key, columns_json); !r)
      return core::unexpected(std::move(r).error());
    std::int64_t position = 0;
    for (const auto& item : items) {
      if (auto r = detail::exec(db, kInsertItem, core::uuid_v4(), id, position++, item.name, item.image_path,
                                detail::write_string_map(item.cells));
          !r)
        return core::unexpected(std::move(r).error());
    }
    if (auto r = tx->commit(); !r) return core::unexpected(std::move(r).error());
    return std::move(id);
  });
}

core::Result<std::vector<BatchSummary>, WorkspaceError> list_batches(const Workspace& ws, std::string_view scope_key) {
  std::vector<BatchSummary> out;
  std::vector<std::string> columns_json;
  auto walked = detail::locked(ws, [&](sqlite3* db) {
    return detail::each_row(
        db, kListBatches,
        [&](const Row& r) -> Res<void> {
          BatchSummary s;
          s.id = r.text(0);
          s.name = r.text(1);
          s.status = r.text(2);
          s.error_code = r.opt_text(3);
          columns_json.push_back(r.text(4));
          s.item_count = r.i64(5);
          s.done_count = r.i64(6);
          s.failed_count = r.i64(7);
          s.queued_count = r.i64(8);
          out.push_back(std::move(s));
          return {};
        },
        scope_key);
  });
  if (!walked) return core::unexpected(std::move(walked).error());
  // The columns are decoded and the recipes read after the lock is released; each recipe read takes
  // the lock anew, so a recipe saved in between comes back with its newer counter.
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].columns = detail::read_string_list(columns_json[i]);
    auto recipe = read_batch_recipe(ws, out[i].id);
    if (!recipe) return core::unexpected(std::move(recipe).error());
    out[i].recipe = std::move(*recipe);
  }
  return out;
}

core::Result<std::vector<BatchItem>, WorkspaceError> list_batch_items(const Workspace& ws, std::string_view batch_id) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::vector<BatchItem>> {
    std::vector<BatchItem> out;
    auto walked = detail::each_row(
        db, kListItems,
        [&](const Row& r) -> Res<void> {
          auto item = read_item(r);
          if (!item) return core::unexpected(std::move(item).error());
          out.push_back(std::move(*item));
          return {};
        },
        batch_id);
    if (!walked) return core::unexpected(std::move(walked).error());
    return out;
  });
}

core::Result<std::optional<std::string>, WorkspaceError> batch_scope(const Workspace& ws, std::string_view batch_id) {
  return detail::locked(ws, [&](sqlite3* db) {
    return detail::first_row(db, kBatchScope, [](const Row& r) -> Res<std::string> { return r.text(0); }, batch_id);
  });
}

core::Result<std::optional<BatchRecipe>, WorkspaceError> read_batch_recipe(const Workspace& ws,
                                                                           std::string_view batch_id) {
  return detail::locked(ws, [&](sqlite3* db) { return detail::first_row(db, kReadRecipe, read_recipe_row, batch_id); });
}

core::Result<bool, WorkspaceError> save_batch_recipe(const Workspace& ws, std::string_view scope_key,
                                                     const BatchRecipe& recipe, std::uint64_t expected_counter) {
  // A stored counter is a non-negative 64-bit integer, and the next one must be one too.
  if (expected_counter >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  const std::string slot_texts = detail::write_string_map(recipe.slot_texts);
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto tx = detail::Tx::begin(db);
    if (!tx) return core::unexpected(std::move(tx).error());
    auto scope = detail::first_row(
        db, kBatchScope, [](const Row& r) -> Res<std::string> { return r.text(0); }, recipe.batch_id);
    if (!scope) return core::unexpected(std::move(scope).error());
    if (!*scope || **scope != scope_key) return false;
    auto counter = detail::first_row(
        db, kRecipeCounter, [](const Row& r) { return r.u64(0); }, recipe.batch_id);
    if (!counter) return core::unexpected(std::move(counter).error());
    if (counter->value_or(0) != expected_counter) return false;
    if (auto r = detail::exec(db, kUpsertRecipe, recipe.batch_id, scope_key, recipe.project_id, recipe.network,
                              recipe.format, recipe.image_folder, recipe.image_slot, slot_texts,
                              recipe.caption_template, recipe.title_template,
                              static_cast<std::int64_t>(expected_counter + 1), core::unix_now());
        !r)
      return core::unexpected(std::move(r).error());
    if (auto r = tx->commit(); !r) return core::unexpected(std::move(r).error());
    return true;
  });
}

core::Result<bool, WorkspaceError> start_batch_run(const Workspace& ws, std::string_view batch_id) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto tx = detail::Tx::begin(db);
    if (!tx) return core::unexpected(std::move(tx).error());
    auto started = changed(detail::exec(db, kStartRun, batch_id));
    if (!started || !*started) return started;
    if (auto r = detail::exec(db, kResetItems, batch_id); !r) return core::unexpected(std::move(r).error());
    if (auto r = tx->commit(); !r) return core::unexpected(std::move(r).error());
    return true;
  });
}

core::Result<void, WorkspaceError> finish_batch(const Workspace& ws, std::string_view batch_id,
                                                std::string_view status, std::optional<std::string_view> error_code) {
  return detail::locked(ws, [&](sqlite3* db) { return done(detail::exec(db, kFinish, batch_id, status, error_code)); });
}

core::Result<void, WorkspaceError> set_batch_item_result(const Workspace& ws, std::string_view item_id,
                                                         const BatchItemOutcome& outcome) {
  return detail::locked(ws, [&](sqlite3* db) {
    if (const auto* ok = std::get_if<BatchItemDone>(&outcome))
      return done(detail::exec(db, kItemDone, item_id, ok->result_path, ok->result_caption, ok->result_title));
    return done(detail::exec(db, kItemFailed, item_id, std::get<BatchItemFailed>(outcome).error_code));
  });
}

core::Result<bool, WorkspaceError> set_batch_item_post(const Workspace& ws, std::string_view item_id,
                                                       std::string_view post_id) {
  return detail::locked(ws, [&](sqlite3* db) { return changed(detail::exec(db, kItemPost, item_id, post_id)); });
}

core::Result<std::uint64_t, WorkspaceError> interrupt_running_batches(const Workspace& ws) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::uint64_t> {
    auto r = detail::exec(db, kInterrupt);
    if (!r) return core::unexpected(std::move(r).error());
    return static_cast<std::uint64_t>(*r);
  });
}

}  // namespace workspace
