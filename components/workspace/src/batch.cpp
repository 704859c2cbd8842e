/*
 * Keeps batches, their items and one recipe per batch in SQLite. A batch is inserted as pending,
 * start_batch_run moves it to running and clears old results, set_batch_item_result records the
 * outcome of single items, and finish_batch writes the closing status. An item that has a post_id
 * is skipped by the reset and by result updates, so a queued post keeps the result it was made
 * from. JSON columns are encoded before the connection lock is taken and decoded after it is
 * released, so the lock covers database work only.
 */
#include "workspace/batch.hpp"

#include <limits>

#include "batch_columns.hpp"
#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kInsertBatch =
    "INSERT INTO batches (id, name, status, created_at, scope_key, columns) VALUES (?1, ?2, 'pending', ?3, ?4, ?5)";
constexpr std::string_view kInsertItem =
    "INSERT INTO batch_items (id, batch_id, position, name, image_path, status, cells) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6)";
// The counts come from subqueries on the items, so they cannot drift from the item rows. They
// overlap: a done item with a post counts both as done and as queued. The rowid settles the order
// of batches created within the same second.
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
// On a conflict scope_key and created_at are left out of the update, so a recipe keeps the scope
// and creation time of its first save. For a new row ?12 fills both time stamps.
constexpr std::string_view kUpsertRecipe =
    "INSERT INTO batch_recipes (batch_id, scope_key, project_id, network, format, image_folder, image_slot, "
    "slot_texts, caption_template, title_template, counter, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12) "
    "ON CONFLICT (batch_id) DO UPDATE SET project_id = excluded.project_id, network = excluded.network, "
    "format = excluded.format, image_folder = excluded.image_folder, image_slot = excluded.image_slot, "
    "slot_texts = excluded.slot_texts, caption_template = excluded.caption_template, "
    "title_template = excluded.title_template, counter = excluded.counter, updated_at = excluded.updated_at";
// The status test makes the change count the answer: starting a batch that is already running
// changes no row. A batch in another state, such as interrupted, can be started again.
constexpr std::string_view kStartRun =
    "UPDATE batches SET status = 'running', error_code = NULL WHERE id = ?1 AND status != 'running'";
// Items with a post are left out, so a second run does not wipe the result behind a queued post.
constexpr std::string_view kResetItems =
    "UPDATE batch_items SET status = 'pending', result_path = NULL, result_caption = NULL, result_title = NULL, "
    "error_code = NULL WHERE batch_id = ?1 AND post_id IS NULL";
constexpr std::string_view kFinish = "UPDATE batches SET status = ?2, error_code = ?3 WHERE id = ?1";
// The error code is cleared so that an item which failed earlier and now succeeds does not show
// both a result and an error. kItemFailed does the reverse and clears the three result columns.
constexpr std::string_view kItemDone =
    "UPDATE batch_items SET status = 'done', result_path = ?2, result_caption = ?3, result_title = ?4, "
    "error_code = NULL WHERE id = ?1 AND post_id IS NULL";
constexpr std::string_view kItemFailed =
    "UPDATE batch_items SET status = 'failed', result_path = NULL, result_caption = NULL, result_title = NULL, "
    "error_code = ?2 WHERE id = ?1 AND post_id IS NULL";
// The first post wins: once post_id is set, a later call matches no row and cannot point the item
// at another post.
constexpr std::string_view kItemPost = "UPDATE batch_items SET post_id = ?2 WHERE id = ?1 AND post_id IS NULL";
constexpr std::string_view kInterrupt = "UPDATE batches SET status = 'interrupted' WHERE status = 'running'";

// A recipe with its `slot_texts` still as stored text (decoded once the lock is released).
struct StoredRecipe {
  // Its own slot_texts map stays empty until read_batch_recipe decodes the text beside it.
  BatchRecipe recipe;
  std::string slot_texts;
};

// The indexes follow the column order of kReadRecipe, so a column added or moved there must be
// changed here too.
StoredRecipe read_recipe_row(detail::Row& r) {
  StoredRecipe s;
  s.recipe.batch_id = r.text(0);
  s.recipe.project_id = r.text(1);
  s.recipe.network = r.text(2);
  s.recipe.format = r.text(3);
  s.recipe.image_folder = r.text(4);
  s.recipe.image_slot = r.text(5);
  s.slot_texts = r.text(6);
  s.recipe.caption_template = r.text(7);
  s.recipe.title_template = r.text(8);
  s.recipe.counter = r.u64(9);
  return s;
}

// An item with its `cells` still as stored text (decoded once the lock is released).
struct StoredItem {
  BatchItem item;
  std::string cells;
};

// The indexes follow the column order of kListItems. Columns read with opt_text may be NULL, such
// as the results of an item that has not run yet.
StoredItem read_item(detail::Row& r) {
  StoredItem s;
  s.item.id = r.text(0);
  s.item.batch_id = r.text(1);
  s.item.position = r.u32(2);
  s.item.name = r.text(3);
  s.item.image_path = r.opt_text(4);
  s.cells = r.text(5);
  s.item.status = r.text(6);
  s.item.result_path = r.opt_text(7);
  s.item.result_caption = r.opt_text(8);
  s.item.result_title = r.opt_text(9);
  s.item.error_code = r.opt_text(10);
  s.item.post_id = r.opt_text(11);
  return s;
}

}  // namespace

// Returns the id of the new batch. The batch row and its items go into one transaction, with the
// batch first because the items refer to its id. An empty item list gives a batch without items.
WsResult<std::string> insert_batch(const Workspace& ws, std::string_view scope_key, std::string_view name,
                                   const std::vector<std::string>& columns, const std::vector<NewBatchItem>& items) {
  std::string id = core::uuid_v4();
  const std::int64_t now = detail::now_secs();
  // Encoding comes before the transaction, so a text that cannot be written as JSON ends the call
  // before any row is touched.
  auto columns_json = detail::write_string_list(columns);
  if (!columns_json) return fail(std::move(columns_json).error());
  std::vector<std::string> cells;
  cells.reserve(items.size());
  for (const auto& item : items) {
    auto text = detail::write_string_map(item.cells);
    if (!text) return fail(std::move(text).error());
    cells.push_back(std::move(*text));
  }
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::string> {
      if (auto r = c.execute(kInsertBatch, id, name, now, scope_key, *columns_json); !r)
        return fail(std::move(r).error());
      // One prepared statement serves the whole loop, so the SQL is parsed once however many items
      // there are.
      auto insert = c.prepare(kInsertItem);
      if (!insert) return fail(std::move(insert).error());
      for (std::size_t i = 0; i < items.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset must come before bind_all. On the first pass it has nothing to undo.
        insert->reset();
        // The position is the index in `items`, counted from 0: three items get 0, 1 and 2.
        // list_batch_items sorts by it and so returns the caller's order.
        insert->bind_all(core::uuid_v4(), id, static_cast<std::int64_t>(i), items[i].name, items[i].image_path,
                         cells[i]);
        if (auto r = insert->run(); !r) return fail(std::move(r).error());
      }
      return id;
    });
  });
}

// Lists the batches of one scope, newest first, each with its decoded columns and its recipe if it
// has one.
WsResult<std::vector<BatchSummary>> list_batches(const Workspace& ws, std::string_view scope_key) {
  std::vector<BatchSummary> out;
  std::vector<std::string> columns_json;
  auto walked = ws.with_conn([&](Conn& c) {
    return detail::each_row(
        c, kListBatches,
        [&](detail::Row& r) {
          BatchSummary s;
          s.id = r.text(0);
          s.name = r.text(1);
          s.status = r.text(2);
          s.error_code = r.opt_text(3);
          // Pushed in step with `out`, so that the same index finds a batch and its column text in
          // the loop below.
          columns_json.push_back(r.text(4));
          s.item_count = r.i64(5);
          s.done_count = r.i64(6);
          s.failed_count = r.i64(7);
          s.queued_count = r.i64(8);
          out.push_back(std::move(s));
        },
        scope_key);
  });
  if (!walked) return fail(std::move(walked).error());
  // The columns are decoded and the recipes read after the lock is released; each recipe read takes
  // the lock anew, so a recipe saved in between comes back with its newer counter.
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].columns = detail::read_string_list(columns_json[i]);
    // This is one more query per batch: a scope with 20 batches takes the lock 21 times. A batch
    // without a recipe gets an empty optional, while a failed read fails the whole listing.
    auto recipe = read_batch_recipe(ws, out[i].id);
    if (!recipe) return fail(std::move(recipe).error());
    out[i].recipe = std::move(*recipe);
  }
  return out;
}

// An unknown batch id gives an empty list, the same as a batch without items.
WsResult<std::vector<BatchItem>> list_batch_items(const Workspace& ws, std::string_view batch_id) {
  auto stored = ws.with_conn([&](Conn& c) { return detail::query_all(c, kListItems, read_item, batch_id); });
  if (!stored) return fail(std::move(stored).error());
  std::vector<BatchItem> out;
  out.reserve(stored->size());
  for (auto& s : *stored) {
    // The stored text sits beside the item, not inside it, so the map has to be filled in before
    // the item is moved out.
    s.item.cells = detail::read_string_map(s.cells);
    out.push_back(std::move(s.item));
  }
  return out;
}

// An empty optional means that there is no such batch, which is not an error.
WsResult<std::optional<std::string>> batch_scope(const Workspace& ws, std::string_view batch_id) {
  return ws.with_conn([&](Conn& c) { return detail::query_one(c, kBatchScope, detail::first_text, batch_id); });
}

// There are three outcomes: an error when the query fails, an empty optional when the batch has no
// recipe, and otherwise the recipe with its slot texts decoded.
WsResult<std::optional<BatchRecipe>> read_batch_recipe(const Workspace& ws, std::string_view batch_id) {
  auto stored = ws.with_conn([&](Conn& c) { return detail::query_one(c, kReadRecipe, read_recipe_row, batch_id); });
  if (!stored) return fail(std::move(stored).error());
  if (!*stored) return std::optional<BatchRecipe>();
  (*stored)->recipe.slot_texts = detail::read_string_map((*stored)->slot_texts);
  return std::optional<BatchRecipe>(std::move((*stored)->recipe));
}

// Saves only if the stored counter still equals expected_counter, then stores the next one. For
// example, two callers read counter 4: the first save stores 5, and the second, still expecting 4,
// gets false and overwrites nothing. False also covers an unknown batch and a batch of another
// scope, so the caller cannot tell these cases apart.
WsResult<bool> save_batch_recipe(const Workspace& ws, std::string_view scope_key, const BatchRecipe& recipe,
                                 std::uint64_t expected_counter) {
  // A stored counter is a non-negative signed 64-bit integer, and so must the next one be.
  if (expected_counter >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  auto slot_texts = detail::write_string_map(recipe.slot_texts);
  if (!slot_texts) return fail(std::move(slot_texts).error());
  return ws.with_conn([&](Conn& c) {
    // The checks and the write share one IMMEDIATE transaction. Without it another program could
    // save a recipe between the counter read and the upsert, and that save would be lost.
    return c.immediate([&]() -> WsResult<bool> {
      auto scope = detail::query_one(c, kBatchScope, detail::first_text, recipe.batch_id);
      if (!scope) return fail(std::move(scope).error());
      // The batch row decides the scope, not the recipe row, so the test also works for the first
      // save, when no recipe exists yet.
      if (!*scope || **scope != scope_key) return false;
      auto counter = detail::query_one(c, kRecipeCounter, detail::first_u64, recipe.batch_id);
      if (!counter) return fail(std::move(counter).error());
      // A batch without a recipe counts as counter 0, so the first save must expect 0 and stores
      // 1.
      if (counter->value_or(0) != expected_counter) return false;
      if (auto r = c.execute(kUpsertRecipe, recipe.batch_id, scope_key, recipe.project_id, recipe.network,
                             recipe.format, recipe.image_folder, recipe.image_slot, *slot_texts,
                             recipe.caption_template, recipe.title_template,
                             static_cast<std::int64_t>(expected_counter + 1), detail::now_secs());
          !r)
        return fail(std::move(r).error());
      return true;
    });
  });
}

// Returns true if this call started the run and false if the batch is unknown or already running.
// The status change and the item reset share a transaction, so no reader sees a running batch with
// the results of its previous run.
WsResult<bool> start_batch_run(const Workspace& ws, std::string_view batch_id) {
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<bool> {
      auto started = detail::changed(c.execute(kStartRun, batch_id));
      // An error and a plain false are both passed on here, before the reset. Resetting the items
      // of a batch that is already running would erase results that run has just stored.
      if (!started || !*started) return started;
      if (auto r = c.execute(kResetItems, batch_id); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

// The status word is stored as given and the batch's current state is not checked. Passing no
// error code stores NULL and so clears an earlier one.
WsResult<void> finish_batch(const Workspace& ws, std::string_view batch_id, std::string_view status,
                            std::optional<std::string_view> error_code) {
  return ws.with_conn([&](Conn& c) { return detail::done(c.execute(kFinish, batch_id, status, error_code)); });
}

// The outcome holds either a result or an error code, and the type it holds picks the statement.
// An unknown item, or one that already has a post, matches no row, and this is not reported to the
// caller.
WsResult<void> set_batch_item_result(const Workspace& ws, std::string_view item_id, const BatchItemOutcome& outcome) {
  return ws.with_conn([&](Conn& c) {
    if (const auto* ok = std::get_if<BatchItemDone>(&outcome))
      return detail::done(c.execute(kItemDone, item_id, ok->result_path, ok->result_caption, ok->result_title));
    return detail::done(c.execute(kItemFailed, item_id, std::get<BatchItemFailed>(outcome).error_code));
  });
}

// False means that no row was changed: the item is unknown or already has a post.
WsResult<bool> set_batch_item_post(const Workspace& ws, std::string_view item_id, std::string_view post_id) {
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kItemPost, item_id, post_id)); });
}

// Matches on the status alone, in all scopes, so a run that is still in progress is marked too.
// Item rows are left as they are, and results stored before the interruption stay until the next
// start resets them.
WsResult<std::uint64_t> interrupt_running_batches(const Workspace& ws) {
  return ws.with_conn([&](Conn& c) { return c.execute(kInterrupt); });
}

}  // namespace workspace
