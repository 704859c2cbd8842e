/*
 * Thin helpers straight over the SQLite handle: a statement is prepared and stepped, its current
 * row read by column, and a write transaction held by an object. Failures carry the connection's
 * message, copied at once because later calls replace it. A transaction whose `commit` is not
 * called is rolled back by its destructor.
 */
#include "store_support.hpp"

#include <limits>

namespace workspace::detail {

WorkspaceError db_error(std::string message) { return WorkspaceError{WorkspaceError::Kind::Db, std::move(message)}; }

WorkspaceError sqlite_error(sqlite3* db) { return db_error(sqlite3_errmsg(db)); }

// NULL reads as an empty string; `opt_text` keeps the two apart. The text is fetched before its
// byte count, since fetching may convert the value and change its length.
std::string Row::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  const int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Row::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

Res<std::uint32_t> Row::u32(int col) const {
  const auto v = i64(col);
  // The check comes before the cast, which would turn -1 into 4294967295.
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
    return core::unexpected(db_error("column " + std::to_string(col) + " out of range"));
  return static_cast<std::uint32_t>(v);
}

Res<std::uint64_t> Row::u64(int col) const {
  const auto v = i64(col);
  if (v < 0) return core::unexpected(db_error("column " + std::to_string(col) + " out of range"));
  return static_cast<std::uint64_t>(v);
}

Res<std::optional<std::uint64_t>> Row::opt_u64(int col) const {
  if (is_null(col)) return std::optional<std::uint64_t>();
  auto v = u64(col);
  if (!v) return core::unexpected(std::move(v).error());
  return std::optional<std::uint64_t>(*v);
}

Res<Stmt> Stmt::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return core::unexpected(sqlite_error(db));
  }
  return Stmt(db, st);
}

Res<bool> Stmt::step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return core::unexpected(sqlite_error(db_));
}

Res<Tx> Tx::begin(sqlite3* db) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return core::unexpected(sqlite_error(db));
  return Tx(db);
}

Tx::~Tx() {
  if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Res<void> Tx::commit() {
  // Ownership is given up first, so the destructor does nothing whether COMMIT succeeds or fails;
  // the failing path rolls back itself.
  sqlite3* db = std::exchange(db_, nullptr);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    auto err = sqlite_error(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return core::unexpected(std::move(err));
  }
  return {};
}

}  // namespace workspace::detail
