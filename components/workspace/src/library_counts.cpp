// The work library's stored counts: tables of item counts per cell of the columns the listing and
// the counts filter on, kept true by triggers on `library_items` and `library_tags` inside the very
// statement that writes a row, and a trigram index of the items' relative paths kept by the same
// triggers. The step adds tables, triggers and indexes only, so it is recorded in
// `pelmora_schema_steps` and the file keeps its user_version: a program that knows nothing of the
// step still opens, reads and writes the file, and the triggers keep the counts true for it.
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "library_counts.hpp"
#include "migrations_internal.hpp"
#include "store_support.hpp"
#include "workspace/statement.hpp"

namespace workspace::detail {
namespace {

// The cell columns after the scope (and after the product or the tag), each with the expression
// that gives its value for an item row named by `{p}` ("new.", "old." or "i.").
struct Dim {
  std::string_view column;
  std::string_view expr;
};
constexpr Dim kDims[] = {
    {"missing", "({p}missing != 0)"}, {"folder", "{p}folder"},   {"shoot_id", "{p}shoot_id"},
    {"state", "{p}state"},            {"priority", "{p}priority"}, {"kind", "{p}kind"},
    {"campaign_id", "{p}campaign_id"}, {"has_product", "({p}product != '')"},
};

// The product cells leave `has_product` out: every one of their items has a product.
std::string dims_of(std::string_view p, bool with_product_flag, std::string_view sep = ", ") {
  std::string out;
  for (const auto& d : kDims) {
    if (!with_product_flag && d.column == "has_product") continue;
    if (!out.empty()) out += sep;
    out += fmt::format(fmt::runtime(d.expr), fmt::arg("p", p));
  }
  return out;
}

std::string columns_of(bool with_product_flag) {
  std::string out;
  for (const auto& d : kDims) {
    if (!with_product_flag && d.column == "has_product") continue;
    if (!out.empty()) out += ", ";
    out += d.column;
  }
  return out;
}

// "t.missing = (p.missing != 0) AND t.folder = p.folder AND …", `t` being the count table's prefix.
std::string match_of(std::string_view t, std::string_view p, bool with_product_flag) {
  std::string out;
  for (const auto& d : kDims) {
    if (!with_product_flag && d.column == "has_product") continue;
    if (!out.empty()) out += " AND ";
    out += fmt::format("{}{} = {}", t, d.column, fmt::format(fmt::runtime(d.expr), fmt::arg("p", p)));
  }
  return out;
}

std::string table_sql(std::string_view name, std::string_view lead) {
  return fmt::format(
      "CREATE TABLE {0} (scope_key TEXT NOT NULL, {1}missing INTEGER NOT NULL, folder TEXT NOT NULL, "
      "shoot_id TEXT NOT NULL, state TEXT NOT NULL, priority INTEGER NOT NULL, kind TEXT NOT NULL, "
      "campaign_id TEXT NOT NULL, {2}n INTEGER NOT NULL, PRIMARY KEY (scope_key, {3}{4})) WITHOUT ROWID;"
      "CREATE INDEX {0}_empty ON {0} (n) WHERE n <= 0;",
      name, lead.empty() ? "" : fmt::format("{} TEXT NOT NULL, ", lead),
      name == "pelmora_count_products" ? "" : "has_product INTEGER NOT NULL, ",
      lead.empty() ? "" : fmt::format("{}, ", lead), columns_of(name != "pelmora_count_products"));
}

constexpr std::string_view kTagKey = "t.scope_key = {p}scope_key AND t.folder = {p}folder AND t.rel_path = {p}rel_path";
constexpr std::string_view kItemKey = "i.scope_key = {p}scope_key AND i.folder = {p}folder AND i.rel_path = {p}rel_path";

std::string key_of(std::string_view pattern, std::string_view p) {
  return fmt::format(fmt::runtime(pattern), fmt::arg("p", p));
}

constexpr std::string_view kDropEmpty =
    "DELETE FROM pelmora_count_cells WHERE n <= 0; DELETE FROM pelmora_count_products WHERE n <= 0; "
    "DELETE FROM pelmora_count_tag_cells WHERE n <= 0;";

// The counts an item row adds (`p` = "new.") to its cells, its product's and its tags'.
std::string item_adds(std::string_view p) {
  return fmt::format(
      "INSERT INTO pelmora_count_cells VALUES ({0}scope_key, {1}, 1) ON CONFLICT DO UPDATE SET n = n + 1;"
      "INSERT INTO pelmora_count_products SELECT {0}scope_key, {0}product, {2}, 1 WHERE {0}product != '' "
      "ON CONFLICT DO UPDATE SET n = n + 1;"
      "INSERT INTO pelmora_count_tag_cells SELECT t.scope_key, t.tag, {1}, 1 FROM library_tags t WHERE {3} "
      "ON CONFLICT DO UPDATE SET n = n + 1;",
      p, dims_of(p, true), dims_of(p, false), key_of(kTagKey, p));
}

// The counts an item row takes away (`p` = "old."); cells left empty are deleted.
std::string item_subtracts(std::string_view p) {
  return fmt::format(
             "UPDATE pelmora_count_cells SET n = n - 1 WHERE scope_key = {0}scope_key AND {1};"
             "UPDATE pelmora_count_products SET n = n - 1 WHERE {0}product != '' AND scope_key = {0}scope_key AND "
             "product = {0}product AND {2};"
             "UPDATE pelmora_count_tag_cells SET n = n - 1 WHERE scope_key = {0}scope_key AND tag IN "
             "(SELECT t.tag FROM library_tags t WHERE {3}) AND {4};",
             p, match_of("", p, true), match_of("", p, false), key_of(kTagKey, p), match_of("", p, true)) +
         std::string(kDropEmpty);
}

// A tag row counts in its tag's total, and in its tag's cell while its item exists.
std::string tag_adds(std::string_view p) {
  return fmt::format(
      "INSERT INTO pelmora_count_tags VALUES ({0}scope_key, {0}tag, 1) ON CONFLICT DO UPDATE SET n = n + 1;"
      "INSERT INTO pelmora_count_tag_cells SELECT i.scope_key, {0}tag, {1}, 1 FROM library_items i WHERE {2} "
      "ON CONFLICT DO UPDATE SET n = n + 1;",
      p, dims_of("i.", true), key_of(kItemKey, p));
}

std::string tag_subtracts(std::string_view p) {
  return fmt::format(
      "UPDATE pelmora_count_tags SET n = n - 1 WHERE scope_key = {0}scope_key AND tag = {0}tag;"
      "DELETE FROM pelmora_count_tags WHERE n <= 0;"
      "UPDATE pelmora_count_tag_cells SET n = n - 1 FROM library_items i WHERE {1} AND "
      "pelmora_count_tag_cells.scope_key = i.scope_key AND pelmora_count_tag_cells.tag = {0}tag AND {2};"
      "DELETE FROM pelmora_count_tag_cells WHERE n <= 0;",
      p, key_of(kItemKey, p), match_of("pelmora_count_tag_cells.", "i.", true));
}

constexpr std::string_view kPathAdd = "INSERT INTO pelmora_path_search (rowid, rel_path) VALUES (new.rowid, new.rel_path);";
constexpr std::string_view kPathRemove =
    "INSERT INTO pelmora_path_search (pelmora_path_search, rowid, rel_path) VALUES ('delete', old.rowid, old.rel_path);";

// The columns whose change moves an item to another cell or key.
constexpr std::string_view kCellColumns[] = {"scope_key", "folder",  "rel_path", "missing",     "shoot_id",
                                             "state",     "priority", "kind",     "campaign_id", "product"};

}  // namespace

const std::string& item_insert_trigger() {
  static const std::string text =
      fmt::format("CREATE TRIGGER {} AFTER INSERT ON library_items BEGIN {}{} END", kItemInsertTrigger,
                  item_adds("new."), kPathAdd);
  return text;
}

// New scan items hold the cells' first values: present, "raw", priority 0, no campaign, no product.
// Their counts come from the staged rows alone; only their rowids for the path index and the tags
// taken over from earlier rows of their paths are looked up.
constexpr std::string_view kScanInsert =
    "INSERT INTO library_items (scope_key, folder, rel_path, kind, size, mtime, taken_at, shoot_id, added_at, "
    "updated_at, missing, state, priority, campaign_id, product) SELECT ?1, ?2, rel_path, kind, size, mtime, "
    "taken_at, ?3, ?4, ?4, 0, 'raw', 0, '', '' FROM temp.pelmora_scan_rows WHERE true";
constexpr std::string_view kScanCells =
    "INSERT INTO pelmora_count_cells (scope_key, missing, folder, shoot_id, state, priority, kind, campaign_id, "
    "has_product, n) SELECT ?1, 0, ?2, ?3, 'raw', 0, kind, '', 0, count(*) FROM temp.pelmora_scan_rows WHERE true "
    "GROUP BY kind ON CONFLICT DO UPDATE SET n = n + excluded.n";
constexpr std::string_view kScanTagCells =
    "INSERT INTO pelmora_count_tag_cells (scope_key, tag, missing, folder, shoot_id, state, priority, kind, "
    "campaign_id, has_product, n) SELECT ?1, t.tag, 0, ?2, ?3, 'raw', 0, s.kind, '', 0, count(*) "
    "FROM temp.pelmora_scan_rows s JOIN library_tags t ON t.scope_key = ?1 AND t.folder = ?2 AND "
    "t.rel_path = s.rel_path WHERE true GROUP BY t.tag, s.kind ON CONFLICT DO UPDATE SET n = n + excluded.n";
constexpr std::string_view kScanPaths =
    "INSERT INTO pelmora_path_search (rowid, rel_path) SELECT i.rowid, i.rel_path FROM temp.pelmora_scan_rows s "
    "JOIN library_items i ON i.scope_key = ?1 AND i.folder = ?2 AND i.rel_path = s.rel_path";
constexpr std::string_view kInsertTriggerText =
    "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'pelmora_count_item_insert' AND "
    "tbl_name = 'library_items'";

WsResult<void> insert_scan_rows(Conn& c, std::string_view scope_key, std::string_view folder,
                                std::string_view shoot_id, std::int64_t now, std::size_t rows) {
  bool batch = false;
  if (rows >= kScanBatchMin) {
    auto text = query_one(c, kInsertTriggerText, first_text);
    if (!text) return fail(std::move(text).error());
    // Only the trigger this program makes is stood in for: one it does not know stays and runs.
    batch = *text && **text == item_insert_trigger();
  }
  if (!batch) {
    if (auto r = c.execute(kScanInsert, scope_key, folder, shoot_id, now); !r) return fail(std::move(r).error());
    return {};
  }
  // Inside the caller's transaction: a program stopped anywhere leaves the trigger and the counts
  // as they were.
  if (auto r = c.exec_batch(fmt::format("DROP TRIGGER {}", kItemInsertTrigger)); !r) return r;
  if (auto r = c.execute(kScanInsert, scope_key, folder, shoot_id, now); !r) return fail(std::move(r).error());
  for (const auto sql : {kScanCells, kScanTagCells})
    if (auto r = c.execute(sql, scope_key, folder, shoot_id); !r) return fail(std::move(r).error());
  if (auto r = c.execute(kScanPaths, scope_key, folder); !r) return fail(std::move(r).error());
  return c.exec_batch(item_insert_trigger());
}

namespace {

std::string step_script() {
  std::string of, changed;
  for (const auto column : kCellColumns) {
    of += of.empty() ? "" : ", ";
    of += column;
    changed += changed.empty() ? "" : " OR ";
    changed += fmt::format("old.{0} IS NOT new.{0}", column);
  }
  std::string s;
  s += table_sql("pelmora_count_cells", "");
  s += "CREATE INDEX pelmora_count_cells_shoot ON pelmora_count_cells (scope_key, shoot_id, missing, state, "
       "has_product, n);";
  s += table_sql("pelmora_count_products", "product");
  s += table_sql("pelmora_count_tag_cells", "tag");
  s += "CREATE TABLE pelmora_count_tags (scope_key TEXT NOT NULL, tag TEXT NOT NULL, n INTEGER NOT NULL, "
       "PRIMARY KEY (scope_key, tag)) WITHOUT ROWID;"
       "CREATE INDEX pelmora_count_tags_by_uses ON pelmora_count_tags (scope_key, n DESC, tag);";
  s += "CREATE VIRTUAL TABLE pelmora_path_search USING fts5(rel_path, content = 'library_items', "
       "content_rowid = 'rowid', tokenize = 'trigram');";
  // Deep pages of one shoot's present items walk an index of them in the page's order. Their
  // entries hold the order's keys and the folder only, so that marking photos rewrites none but
  // the priority order's; the other filters read the row.
  s += "CREATE INDEX pelmora_shoot_by_name ON library_items (scope_key, shoot_id, rel_path, folder) "
       "WHERE missing = 0;"
       "CREATE INDEX pelmora_shoot_by_taken ON library_items (scope_key, shoot_id, taken_at = '', taken_at, rel_path, "
       "folder) WHERE missing = 0;"
       "CREATE INDEX pelmora_shoot_by_added ON library_items (scope_key, shoot_id, added_at DESC, rel_path, folder) "
       "WHERE missing = 0;"
       "CREATE INDEX pelmora_shoot_by_priority ON library_items (scope_key, shoot_id, priority DESC, taken_at = '', "
       "taken_at, rel_path, folder) WHERE missing = 0;";

  s += item_insert_trigger();
  s += ';';
  s += fmt::format("CREATE TRIGGER pelmora_count_item_delete AFTER DELETE ON library_items BEGIN {}{} END;",
                   item_subtracts("old."), kPathRemove);
  s += fmt::format("CREATE TRIGGER pelmora_count_item_update AFTER UPDATE OF {} ON library_items WHEN {} BEGIN {}{} END;",
                   of, changed, item_subtracts("old."), item_adds("new."));
  s += fmt::format(
      "CREATE TRIGGER pelmora_path_item_update AFTER UPDATE OF rel_path ON library_items "
      "WHEN old.rel_path IS NOT new.rel_path BEGIN {}{} END;",
      kPathRemove, kPathAdd);
  s += fmt::format("CREATE TRIGGER pelmora_count_tag_insert AFTER INSERT ON library_tags BEGIN {} END;", tag_adds("new."));
  s += fmt::format("CREATE TRIGGER pelmora_count_tag_delete AFTER DELETE ON library_tags BEGIN {} END;",
                   tag_subtracts("old."));
  s += fmt::format("CREATE TRIGGER pelmora_count_tag_update AFTER UPDATE ON library_tags BEGIN {}{} END;",
                   tag_subtracts("old."), tag_adds("new."));

  // The rows already there. Text that reads as a number and the number itself share a cell, so
  // groups that meet in one cell add up.
  s += fmt::format(
      "INSERT INTO pelmora_count_cells SELECT scope_key, {0}, count(*) FROM library_items WHERE true "
      "GROUP BY scope_key, {0} ON CONFLICT DO UPDATE SET n = n + excluded.n;",
      dims_of("", true));
  s += fmt::format(
      "INSERT INTO pelmora_count_products SELECT scope_key, product, {0}, count(*) FROM library_items "
      "WHERE product != '' GROUP BY scope_key, product, {0} ON CONFLICT DO UPDATE SET n = n + excluded.n;",
      dims_of("", false));
  s += fmt::format(
      "INSERT INTO pelmora_count_tag_cells SELECT t.scope_key, t.tag, {0}, count(*) FROM library_tags t "
      "JOIN library_items i ON i.scope_key = t.scope_key AND i.folder = t.folder AND i.rel_path = t.rel_path "
      "WHERE true GROUP BY t.scope_key, t.tag, {0} ON CONFLICT DO UPDATE SET n = n + excluded.n;",
      dims_of("i.", true));
  s += "INSERT INTO pelmora_count_tags SELECT scope_key, tag, count(*) FROM library_tags WHERE true "
       "GROUP BY scope_key, tag ON CONFLICT DO UPDATE SET n = n + excluded.n;";
  s += "INSERT INTO pelmora_path_search (pelmora_path_search) VALUES ('rebuild');";
  s += fmt::format("INSERT INTO pelmora_schema_steps (step, done_at) VALUES ({}, unixepoch());", kLibraryCountsStep);
  return s;
}

// Whether the step is recorded; read without a transaction, so an opened file takes no lock.
WsResult<bool> step_done(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  constexpr const char* kHave = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'pelmora_schema_steps'";
  auto one = [&](const char* sql) -> WsResult<std::int64_t> {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return fail(sqlite_error(db));
    }
    const int rc = sqlite3_step(st);
    const std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return fail(sqlite_error(db));
    return v;
  };
  auto table = one(kHave);
  if (!table) return fail(std::move(table).error());
  if (*table == 0) return false;
  const std::string done = fmt::format("SELECT count(*) FROM pelmora_schema_steps WHERE step = {}", kLibraryCountsStep);
  auto row = one(done.c_str());
  if (!row) return fail(std::move(row).error());
  return *row != 0;
}

}  // namespace

WsResult<void> run_schema_steps(sqlite3* db) {
  auto done = step_done(db);
  if (!done) return fail(std::move(done).error());
  if (*done) return {};
  // One IMMEDIATE transaction makes and fills everything; another program that took the step
  // meanwhile has recorded it, which the second look sees.
  if (auto begun = exec_script(db, "BEGIN IMMEDIATE"); !begun) return begun;
  auto ran = [&]() -> WsResult<void> {
    if (auto made = exec_script(db, "CREATE TABLE IF NOT EXISTS pelmora_schema_steps (step INTEGER PRIMARY KEY, "
                                    "done_at INTEGER NOT NULL)");
        !made)
      return made;
    auto again = step_done(db);
    if (!again) return fail(std::move(again).error());
    if (*again) return {};
    static const std::string script = step_script();
    return exec_script(db, script.c_str());
  }();
  if (!ran) {
    rollback_if_open(db);
    return ran;
  }
  if (auto committed = exec_script(db, "COMMIT"); !committed) {
    rollback_if_open(db);
    return committed;
  }
  return {};
}

}  // namespace workspace::detail
