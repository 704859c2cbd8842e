// The pre-update hook is declared only with this switch; Debian's SQLite is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "library_changes.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace workspace::detail {
namespace {

// More rows than this written since the mark, and the count is made again instead.
constexpr std::size_t kFollowedMax = 2000;
constexpr std::size_t kConnectionsMax = 64;

// What one connection wrote since its mark. Touched by the connection's hook, while a write
// runs, and by the store, both holding the connection's lock.
// The columns a listing's conditions read, kept for each row.
constexpr std::string_view kColumns[] = {"scope_key", "folder",      "rel_path", "kind",  "shoot_id",
                                         "product",   "campaign_id", "priority", "state", "missing"};

struct Followed {
  bool on = false;
  std::vector<int> columns;  // the positions of kColumns in the table's rows
  bool lost = false;  // more rows than are followed, or a value that could not be kept
  // The rows at the mark, by rowid; an empty list for a rowid that held no row then.
  std::unordered_map<std::int64_t, std::vector<sqlite3_value*>> before;

  void restart(bool follow) {
    for (auto& [rowid, values] : before)
      for (auto* v : values) sqlite3_value_free(v);
    before.clear();
    lost = false;
    on = follow;
  }
  ~Followed() { restart(false); }
};

// By connection. Never destroyed: a hook may run while the program ends.
struct Registry {
  std::mutex mutex;
  std::unordered_map<sqlite3*, std::unique_ptr<Followed>> by_db;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

Followed* followed_of(sqlite3* db) {
  const std::lock_guard lock(registry().mutex);
  const auto found = registry().by_db.find(db);
  return found == registry().by_db.end() ? nullptr : found->second.get();
}

void keep(Followed& f, sqlite3* db, std::int64_t rowid, bool existed) {
  if (f.before.count(rowid)) return;  // the first write keeps the row as it was at the mark
  if (f.before.size() >= kFollowedMax) {
    f.lost = true;
    return;
  }
  std::vector<sqlite3_value*> values;
  if (existed) {
    const int n = sqlite3_preupdate_count(db);
    for (const int i : f.columns) {
      sqlite3_value* v = nullptr;
      if (i >= n) {
        for (auto* x : values) sqlite3_value_free(x);
        f.lost = true;
        return;
      }
      sqlite3_value* copy = sqlite3_preupdate_old(db, i, &v) == SQLITE_OK ? sqlite3_value_dup(v) : nullptr;
      if (copy == nullptr) {
        for (auto* x : values) sqlite3_value_free(x);
        f.lost = true;
        return;
      }
      values.push_back(copy);
    }
  }
  f.before.emplace(rowid, std::move(values));
}

void on_write(void* ctx, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64 old_rowid,
              sqlite3_int64 new_rowid) {
  auto& f = *static_cast<Followed*>(ctx);
  if (!f.on || f.lost || std::strcmp(schema, "main") != 0 || std::strcmp(table, "library_items") != 0) return;
  switch (op) {
    case SQLITE_INSERT: keep(f, db, new_rowid, false); break;
    case SQLITE_DELETE: keep(f, db, old_rowid, true); break;  // also a blob written in place
    case SQLITE_UPDATE:
      keep(f, db, old_rowid, true);
      // A row moved to a free rowid: none was there at the mark, or its removal was kept.
      if (new_rowid != old_rowid) keep(f, db, new_rowid, false);
      break;
    default: f.lost = true;
  }
}

const std::string& before_table() {
  static const std::string text = [] {
    std::string sql = "CREATE TEMP TABLE IF NOT EXISTS pelmora_library_before AS SELECT ";
    for (const auto column : kColumns) {
      if (column != kColumns[0]) sql += ", ";
      sql += column;
    }
    return sql + " FROM main.library_items WHERE 0";
  }();
  return text;
}

// The positions of kColumns in the rows of `library_items`; none when one is missing.
std::optional<std::vector<int>> column_positions(Conn& c) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c.raw(), "SELECT cid, name FROM pragma_table_info('library_items', 'main')", -1, &st,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return std::nullopt;
  }
  std::unordered_map<std::string, int> by_name;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (name != nullptr) by_name.emplace(name, sqlite3_column_int(st, 0));
  }
  sqlite3_finalize(st);
  std::vector<int> out;
  for (const auto column : kColumns) {
    const auto found = by_name.find(std::string(column));
    if (found == by_name.end()) return std::nullopt;
    out.push_back(found->second);
  }
  return out;
}

}  // namespace

bool mark_library_changes(Conn& c) {
  Followed* f = nullptr;
  {
    const std::lock_guard lock(registry().mutex);
    auto& by_db = registry().by_db;
    auto found = by_db.find(c.raw());
    if (found == by_db.end()) {
      if (by_db.size() >= kConnectionsMax) return false;
      found = by_db.emplace(c.raw(), std::make_unique<Followed>()).first;
    }
    f = found->second.get();
  }
  auto columns = column_positions(c);
  if (!columns) return false;
  f->columns = std::move(*columns);
  f->restart(true);
  // Set each time: a connection opened where a closed one was has no hook yet.
  sqlite3_preupdate_hook(c.raw(), on_write, f);
  return true;
}

void forget_library_changes(Conn& c) {
  if (auto* f = followed_of(c.raw())) f->restart(false);
}

namespace {

using Changed = std::optional<std::vector<std::int64_t>>;

WsResult<Changed> stage(Conn& c, const Followed& f) {
  for (const auto sql : {std::string_view(before_table()), std::string_view("DELETE FROM temp.pelmora_library_before")})
    if (auto r = c.exec_batch(sql); !r) return fail(std::move(r).error());
  std::vector<std::int64_t> rowids;
  std::size_t columns = 0;
  for (const auto& [rowid, values] : f.before) {
    rowids.push_back(rowid);
    columns = std::max(columns, values.size());
  }
  if (columns == 0) return Changed(std::move(rowids));

  // The rows as they were, each value with the storage class it had.
  std::string sql = "INSERT INTO temp.pelmora_library_before VALUES (";
  for (std::size_t i = 0; i < columns; ++i) sql += i ? ",?" : "?";
  sql += ')';
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c.raw(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return Changed();  // the table no longer has the columns it had (another program changed it)
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(st, sqlite3_finalize);
  for (const auto& [rowid, values] : f.before) {
    if (values.empty()) continue;
    if (values.size() != columns) return Changed();
    sqlite3_reset(st);
    for (std::size_t i = 0; i < columns; ++i) sqlite3_bind_value(st, static_cast<int>(i + 1), values[i]);
    if (sqlite3_step(st) != SQLITE_DONE) return fail(sqlite_error(c.raw()));
  }
  return Changed(std::move(rowids));
}

}  // namespace

WsResult<std::optional<std::vector<std::int64_t>>> stage_library_changes(Conn& c) {
  const Followed* f = followed_of(c.raw());
  if (f == nullptr || !f->on || f->lost) return Changed();
  if (f->before.empty()) return Changed(std::vector<std::int64_t>());
  // One transaction of the temporary database for all the rows (the main one is only read).
  if (auto r = c.exec_batch("SAVEPOINT pelmora_stage_changes"); !r) return fail(std::move(r).error());
  auto staged = stage(c, *f);
  if (!staged) {
    (void)c.exec_batch("ROLLBACK TO pelmora_stage_changes; RELEASE pelmora_stage_changes");
    return staged;
  }
  if (auto r = c.exec_batch("RELEASE pelmora_stage_changes"); !r) return fail(std::move(r).error());
  return staged;
}

}  // namespace workspace::detail
