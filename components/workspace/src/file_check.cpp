// Judging a database file before the workspace writes anything to it. The shape that the
// migrations give a file at each version is taken from an in-memory database migrated step by step,
// once per process, and the file is held against the shape of its own stored version.
//
// Building that reference and reading the file's shape cost more than the rest of opening a
// workspace, so a file that the workspace has opened is marked with its schema cookie (which SQLite
// raises on every change of the schema, whoever makes it) and its version: while both still match,
// nothing changed the schema since it was judged and brought up to date, and it is not judged again.

#include <fmt/format.h>
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "migrations_internal.hpp"
#include "workspace/statement.hpp"

namespace workspace::detail {
namespace {

// The schema of a database as the checks see it; names are lower-cased, as SQLite compares them.
struct Shape {
  std::map<std::string, std::set<std::string>> tables;  // ordinary and virtual tables with their columns
  std::set<std::string> names;                          // every named object, shadow tables included
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

WsResult<Shape> shape_of(sqlite3* db) {
  Conn conn(std::unique_lock<std::mutex>(), db);
  const auto row = [](const Statement& r) -> WsResult<std::pair<std::string, std::string>> {
    auto a = r.text(0);
    if (!a) return fail(std::move(a).error());
    auto b = r.text(1);
    if (!b) return fail(std::move(b).error());
    return std::pair{lower(std::move(*a)), std::move(*b)};
  };
  // SQLite's own objects (sqlite_sequence, sqlite_stat1, automatic indexes) are left out.
  auto objects = conn.prepare(
      "SELECT name, type FROM pragma_table_list WHERE schema = 'main' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "UNION ALL SELECT name, type FROM sqlite_schema WHERE type IN ('index', 'trigger') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  if (!objects) return fail(std::move(objects).error());
  auto listed = objects->all(row);
  if (!listed) return fail(std::move(listed).error());

  Shape out;
  for (const auto& [name, type] : *listed) {
    out.names.insert(name);
    if (type != "table" && type != "virtual") continue;
    auto columns = conn.prepare("SELECT name, type FROM pragma_table_info(?1)");
    if (!columns) return fail(std::move(columns).error());
    columns->bind_text(1, name);
    auto cols = columns->all(row);
    if (!cols) return fail(std::move(cols).error());
    auto& set = out.tables[name];
    for (auto& c : *cols) set.insert(std::move(c.first));
  }
  return out;
}

// The shape after each migration: element n is the schema of a file at version n.
WsResult<std::vector<Shape>> migrated_shapes() {
  sqlite3* mem = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{mem};
  if (rc != SQLITE_OK) return fail(sqlite_error(mem));
  std::vector<Shape> shapes;
  for (std::uint32_t n = 0; n <= kSchemaVersion; ++n) {
    if (auto r = run_migrations(mem, n); !r) return fail(std::move(r).error());
    auto shape = shape_of(mem);
    if (!shape) return fail(std::move(shape).error());
    shapes.push_back(std::move(*shape));
  }
  return shapes;
}

core::Unexpected<WorkspaceError> not_ours(std::uint32_t version, const std::string& why) {
  return fail(WorkspaceError::db(fmt::format("the file is not a studio database of schema {}: {}", version, why)));
}

constexpr const char* kMarkTable = "pelmora_checked_shape";

struct Mark {
  std::int64_t cookie = -1;   // the file's schema cookie now
  std::int64_t version = -1;  // its user_version now
  bool marked = false;        // whether the mark holds exactly these two
};

WsResult<Mark> read_mark(sqlite3* db) {
  Conn conn(std::unique_lock<std::mutex>(), db);
  auto now = conn.prepare("SELECT schema_version, user_version FROM pragma_schema_version, pragma_user_version");
  if (!now) return fail(std::move(now).error());
  auto pair = now->one([](const Statement& r) -> WsResult<std::pair<std::int64_t, std::int64_t>> {
    auto a = r.i64(0);
    if (!a) return fail(std::move(a).error());
    auto b = r.i64(1);
    if (!b) return fail(std::move(b).error());
    return std::pair{*a, *b};
  });
  if (!pair) return fail(std::move(pair).error());
  if (!*pair) return fail(WorkspaceError::db("the schema version cannot be read"));
  Mark m{(*pair)->first, (*pair)->second, false};
  auto table = conn.prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  if (!table) return fail(std::move(table).error());
  table->bind_text(1, kMarkTable);
  auto has = table->one([](const Statement& r) { return r.i64(0); });
  if (!has) return fail(std::move(has).error());
  if (!*has || **has == 0) return m;
  auto same = conn.prepare(fmt::format("SELECT count(*) FROM {} WHERE schema_cookie = ?1 AND user_version = ?2", kMarkTable));
  if (!same) return fail(std::move(same).error());
  same->bind_int64(1, m.cookie).bind_int64(2, m.version);
  auto n = same->one([](const Statement& r) { return r.i64(0); });
  if (!n) return fail(std::move(n).error());
  m.marked = *n && **n > 0;
  return m;
}

}  // namespace

WsResult<bool> file_marked_fit(sqlite3* db, std::uint32_t version) {
  auto m = read_mark(db);
  if (!m) return fail(std::move(m).error());
  return m->marked && m->version == static_cast<std::int64_t>(version);
}

WsResult<void> mark_file_fit(sqlite3* db) {
  // Once marked, the file is only looked at, without a transaction.
  auto m = read_mark(db);
  if (!m) return fail(std::move(m).error());
  if (m->marked) return {};
  if (auto begun = exec_script(db, "BEGIN IMMEDIATE"); !begun) return begun;
  // The cookie is read after the table is made, which raises it, in the same transaction.
  const std::string script = fmt::format(
      "CREATE TABLE IF NOT EXISTS {0} (schema_cookie INTEGER NOT NULL, user_version INTEGER NOT NULL);"
      "DELETE FROM {0};"
      "INSERT INTO {0} SELECT schema_version, user_version FROM pragma_schema_version, pragma_user_version;"
      "COMMIT",
      kMarkTable);
  if (auto done = exec_script(db, script.c_str()); !done) {
    rollback_if_open(db);
    return done;
  }
  return {};
}

WsResult<void> check_file_fits(sqlite3* db, std::uint32_t version) {
  static const WsResult<std::vector<Shape>> reference = migrated_shapes();
  if (!reference) return fail(reference.error());
  if (version > kSchemaVersion) return fail(WorkspaceError::newer_schema(version, kSchemaVersion));
  const Shape& at = (*reference)[version];
  const Shape& last = reference->back();
  auto file = shape_of(db);
  if (!file) return fail(std::move(file).error());

  for (const auto& [table, columns] : at.tables) {
    const auto found = file->tables.find(table);
    if (found == file->tables.end()) return not_ours(version, fmt::format("table {} is missing", table));
    for (const auto& column : columns)
      if (found->second.count(column) == 0) return not_ours(version, fmt::format("column {}.{} is missing", table, column));
    // A column that a later migration adds must not be there yet.
    if (const auto later = last.tables.find(table); later != last.tables.end())
      for (const auto& column : later->second)
        if (columns.count(column) == 0 && found->second.count(column) != 0)
          return not_ours(version, fmt::format("column {}.{} belongs to a later schema", table, column));
  }
  for (const auto& name : last.names)
    if (at.names.count(name) == 0 && file->names.count(name) != 0)
      return not_ours(version, fmt::format("{} belongs to a later schema", name));
  return {};
}

}  // namespace workspace::detail
