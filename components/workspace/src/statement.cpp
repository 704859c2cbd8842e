/*
 * Wraps SQLite statements, connections and transactions so that failures come back as
 * `WorkspaceError` values. `Conn::prepare` hands out a `Statement`, reusing an idle one with the
 * same text when a cache is present; the statement is bound, stepped and read, and on destruction
 * goes back to the cache or is finalised. A bind failure is remembered and reported by the next
 * `step`, so binds can be chained unchecked. Column readers check the storage class first and do
 * not let SQLite convert text to numbers or back. `Transaction` rolls back on destruction unless
 * `commit` has ended it.
 */
#include "workspace/statement.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

#include "migrations_internal.hpp"

namespace workspace {
namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// Tells whether the text after a first statement holds nothing more to run. For `SELECT 1; -- x`
// the tail ` -- x` gives true; a tail ` SELECT 2` gives false at the `S`. A comment that is never
// closed runs to the end of the text.
bool only_space_or_comments(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      const auto end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      const auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

WorkspaceError sqlite_error(sqlite3* db) {
  // A null handle means that SQLite could not allocate the connection, so there is no message to
  // ask it for.
  return WorkspaceError::db(db ? sqlite3_errmsg(db) : "out of memory");
}

namespace detail {

WsResult<void> exec_script(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The message belongs to SQLite and is copied before it is freed; freeing null does nothing.
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(WorkspaceError::db(std::move(text)));
}

void rollback_if_open(sqlite3* db) noexcept {
  // SQLite ends the transaction by itself on some errors. Autocommit is then on again and a
  // ROLLBACK would only fail.
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace detail

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      home_(std::exchange(other.home_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Gives up the statement held so far before its pointers are overwritten; otherwise it would
    // leak.
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    home_ = std::exchange(other.home_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Ends ownership by returning the statement to its cache list or finalising it. `sqlite3_reset`
// repeats the error of the last failed step, so only SQLITE_MISUSE rules out keeping the
// statement; one whose step failed on a constraint is still reusable. A full list or a failed
// `push_back` leads to finalising.
void Statement::release() noexcept {
  if (!stmt_) return;
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  std::vector<sqlite3_stmt*>* home = std::exchange(home_, nullptr);
  // A kept statement must not hold its read snapshot, nor the values last bound to it.
  if (home && home->size() < StatementCache::kPerText && sqlite3_reset(stmt) != SQLITE_MISUSE &&
      sqlite3_clear_bindings(stmt) == SQLITE_OK) {
    try {
      home->push_back(stmt);
      return;
    } catch (...) {
      // no room: finalised below
    }
  }
  sqlite3_finalize(stmt);
}

// Finalises the idle statements only. A statement still in use points into these lists through
// `home_`, so it must be gone before they are cleared.
void StatementCache::clear() noexcept {
  for (auto& [text, stmts] : idle_)
    for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  idle_.clear();
}

void Statement::keep_bind_error(int rc, int index) {
  // The first failure wins, as later ones would hide the parameter that went wrong.
  if (rc == SQLITE_OK || bind_error_) return;
  bind_error_ = WorkspaceError::db(fmt::format("parameter ?{}: {}", index, sqlite3_errstr(rc)));
}

Statement& Statement::bind_text(int index, std::string_view value) {
  // An empty view may carry no data pointer; SQLite would store that as NULL instead of ''.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer need not outlive
  // this call.
  keep_bind_error(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
  return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
  keep_bind_error(sqlite3_bind_int64(stmt_, index, value), index);
  return *this;
}

Statement& Statement::bind_uint64(int index, std::uint64_t value) {
  // SQLite integers are signed 64-bit: 9223372036854775807 still fits, while one more would turn
  // negative in the cast.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    if (!bind_error_)
      bind_error_ = WorkspaceError::db(fmt::format("parameter ?{}: integer {} is too large to store", index, value));
    return *this;
  }
  return bind_int64(index, static_cast<std::int64_t>(value));
}

Statement& Statement::bind_double(int index, double value) {
  keep_bind_error(sqlite3_bind_double(stmt_, index, value), index);
  return *this;
}

Statement& Statement::bind_null(int index) {
  keep_bind_error(sqlite3_bind_null(stmt_, index), index);
  return *this;
}

WsResult<bool> Statement::step() {
  // The statement is not run at all with a parameter missing. The error stays until `reset`, so
  // further steps fail alike.
  if (bind_error_) return fail(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // With the v2 interface sqlite3_step returns the specific error; errmsg carries its text.
  return fail(sqlite_error(db_));
}

// Steps to the end and discards any rows, since a statement that returns rows may not be finished
// after its first step.
WsResult<void> Statement::run() {
  for (;;) {
    auto has = step();
    if (!has) return fail(std::move(has).error());
    if (!*has) return {};
  }
}

// Makes the statement ready to run again. The bound values stay in place, as `sqlite3_reset` does
// not clear them.
void Statement::reset() {
  sqlite3_reset(stmt_);
  bind_error_.reset();
}

WorkspaceError Statement::column_error(int col, std::string_view what) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return WorkspaceError::db(fmt::format("column {} ({}): {}", col, name ? name : "?", what));
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// The view points into SQLite's own memory and holds only until the statement is stepped, reset or
// released; `text` copies it. The type is read first, because `sqlite3_column_text` would convert
// other values and so hide the mismatch. NULL is an error here too, and `opt_text` is the reader
// that accepts it.
WsResult<std::string_view> Statement::text_view(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_TEXT)
    return fail(column_error(col, fmt::format("expected TEXT, found {}", storage_class_name(type))));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  return std::string_view(p ? p : "", p ? n : 0);
}

WsResult<std::string> Statement::text(int col) const {
  auto v = text_view(col);
  if (!v) return fail(std::move(v).error());
  return std::string(*v);
}

WsResult<std::optional<std::string>> Statement::opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  auto v = text_view(col);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::string>(std::string(*v));
}

WsResult<std::int64_t> Statement::integer(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_INTEGER)
    return fail(column_error(col, fmt::format("expected INTEGER, found {}", storage_class_name(type))));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

WsResult<std::int64_t> Statement::i64(int col) const { return integer(col); }

WsResult<std::optional<std::int64_t>> Statement::opt_i64(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>();
  auto v = integer(col);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::int64_t>(*v);
}

WsResult<std::uint64_t> Statement::u64(int col) const {
  auto v = integer(col);
  if (!v) return fail(std::move(v).error());
  if (*v < 0) return fail(column_error(col, fmt::format("integer {} out of range", *v)));
  return static_cast<std::uint64_t>(*v);
}

WsResult<std::optional<std::uint64_t>> Statement::opt_u64(int col) const {
  if (is_null(col)) return std::optional<std::uint64_t>();
  auto v = u64(col);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::uint64_t>(*v);
}

WsResult<std::uint32_t> Statement::u32(int col) const {
  auto v = integer(col);
  if (!v) return fail(std::move(v).error());
  // 4294967295 is the largest value accepted; -1 and 4294967296 fail instead of wrapping round.
  if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max())
    return fail(column_error(col, fmt::format("integer {} out of range", *v)));
  return static_cast<std::uint32_t>(*v);
}

WsResult<bool> Statement::flag(int col) const {
  auto v = integer(col);
  if (!v) return fail(std::move(v).error());
  return *v != 0;
}

WsResult<double> Statement::f64(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  // A whole number may be stored as INTEGER, so 3 reads as 3.0.
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) return sqlite3_column_double(stmt_, col);
  return fail(column_error(col, fmt::format("expected REAL, found {}", storage_class_name(type))));
}

WsResult<std::uint64_t> Statement::u64_floor(int col) const {
  auto v = integer(col);
  if (!v) return fail(std::move(v).error());
  return *v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*v);
}

// Out-of-range integers go to the nearest bound: -5 reads as 0 and 4294967296 as 4294967295. NULL
// and other types still fail.
WsResult<std::uint32_t> Statement::u32_floor(int col) const {
  auto v = i64_clamped(col, 0, std::numeric_limits<std::uint32_t>::max());
  if (!v) return fail(std::move(v).error());
  return static_cast<std::uint32_t>(*v);
}

WsResult<std::int64_t> Statement::i64_clamped(int col, std::int64_t lo, std::int64_t hi) const {
  auto v = integer(col);
  if (!v) return fail(std::move(v).error());
  return *v < lo ? lo : (*v > hi ? hi : *v);
}

// ---- Conn

WsResult<Statement> Conn::prepare(std::string_view sql) {
  // Points at the list for this exact text, and stays set when that list is empty because its
  // statements are in use. A further one is then compiled and joins the same list on release.
  std::vector<sqlite3_stmt*>* home = nullptr;
  if (cache_) {
    auto it = cache_->idle_.find(std::string(sql));
    if (it != cache_->idle_.end()) {
      home = &it->second;
      if (!home->empty()) {
        sqlite3_stmt* kept = home->back();
        home->pop_back();
        return Statement(db_, kept, home);
      }
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    // The message is taken before the next SQLite call can replace it.
    auto err = sqlite_error(db_);
    sqlite3_finalize(stmt);
    return fail(std::move(err));
  }
  // Owns the statement from here on, so the early returns below finalise it. Its `home_` is set
  // last, which keeps a refused text out of the cache.
  Statement st(db_, stmt);
  // Text made only of blanks or comments compiles without error but yields no statement.
  if (!stmt) return fail(WorkspaceError::db("empty statement"));
  if (tail && !only_space_or_comments(std::string_view(tail, sql.data() + sql.size() - tail)))
    return fail(WorkspaceError::db("more than one statement in one prepare"));
  // Once `kTexts` texts are known, new ones are compiled on each use; no entry is evicted here.
  if (cache_ && !home && cache_->idle_.size() < StatementCache::kTexts) {
    try {
      home = &cache_->idle_[std::string(sql)];
    } catch (...) {
      home = nullptr;  // not cached
    }
  }
  st.home_ = home;
  return st;
}

WsResult<void> Conn::exec_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string script(sql);
  return detail::exec_script(db_, script.c_str());
}

std::uint64_t Conn::changes() const noexcept { return static_cast<std::uint64_t>(sqlite3_changes64(db_)); }

std::int64_t Conn::last_insert_rowid() const noexcept { return sqlite3_last_insert_rowid(db_); }

bool Conn::in_transaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

WsResult<void> Conn::begin_immediate() { return detail::exec_script(db_, "BEGIN IMMEDIATE"); }

WsResult<void> Conn::commit() { return detail::exec_script(db_, "COMMIT"); }

void Conn::rollback() noexcept { detail::rollback_if_open(db_); }

// ---- Transaction

WsResult<Transaction> Transaction::begin(Conn& conn) {
  // The object exists only after BEGIN has succeeded, so its destructor cannot roll back a
  // transaction that was open before.
  auto begun = conn.begin_immediate();
  if (!begun) return fail(std::move(begun).error());
  return Transaction(conn);
}

Transaction::~Transaction() {
  if (conn_) conn_->rollback();
}

WsResult<void> Transaction::commit() {
  if (!conn_) return fail(WorkspaceError::db("transaction already ended"));
  auto done = conn_->commit();
  if (!done) {
    // A failed COMMIT, such as one that finds the database busy, can leave the transaction open
    // and would block the next BEGIN. The error text was copied already, so the rollback does not
    // change it.
    conn_->rollback();
    conn_ = nullptr;
    return done;
  }
  conn_ = nullptr;
  return {};
}

}  // namespace workspace
