#pragma once
// The few statement shapes the domain stores are written in: run one statement with positional
// binds, walk its rows, read one row, and a transaction that rolls back unless committed. Every
// value reaches SQLite through a bind; no statement text is built from outside input.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "workspace/workspace.hpp"

namespace workspace::detail {

template <class T>
using Res = core::Result<T, WorkspaceError>;

WorkspaceError db_error(std::string message);
WorkspaceError sqlite_error(sqlite3* db);

// One row of a running statement. Typed reads fail with `Db` when the stored value is out of range.
class Row {
 public:
  explicit Row(sqlite3_stmt* st) : st_(st) {}
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::int64_t i64(int col) const { return sqlite3_column_int64(st_, col); }
  double f64(int col) const { return sqlite3_column_double(st_, col); }
  Res<std::uint32_t> u32(int col) const;
  Res<std::uint64_t> u64(int col) const;                    // non-negative
  Res<std::optional<std::uint64_t>> opt_u64(int col) const;  // NULL or non-negative

 private:
  sqlite3_stmt* st_;
};

class Stmt {
 public:
  static Res<Stmt> prepare(sqlite3* db, std::string_view sql);
  Stmt(Stmt&& o) noexcept : db_(o.db_), st_(std::exchange(o.st_, nullptr)) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt() { sqlite3_finalize(st_); }

  void bind(int i, std::string_view v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, const std::string& v) { bind(i, std::string_view(v)); }
  void bind(int i, const char* v) { bind(i, std::string_view(v)); }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void bind(int i, std::nullopt_t) { sqlite3_bind_null(st_, i); }
  template <class T>
  void bind(int i, const std::optional<T>& v) {
    if (v) bind(i, *v);
    else bind(i, std::nullopt);
  }
  template <class... A>
  void bind_all(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
  }

  // True when a row is ready, false when the statement is done.
  Res<bool> step();
  Row row() const { return Row(st_); }

 private:
  Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  sqlite3* db_;
  sqlite3_stmt* st_;
};

// Runs `f(sqlite3*)` holding the workspace's connection lock; `f` returns a Res.
template <class F>
auto locked(const Workspace& ws, F&& f) -> std::invoke_result_t<F, sqlite3*> {
  std::lock_guard<std::mutex> lock(ws.mu);
  return std::forward<F>(f)(ws.db);
}

// Runs a statement to its end; returns the number of rows it changed.
template <class... A>
Res<std::int64_t> exec(sqlite3* db, std::string_view sql, const A&... args) {
  auto st = Stmt::prepare(db, sql);
  if (!st) return core::unexpected(std::move(st).error());
  st->bind_all(args...);
  for (;;) {
    auto r = st->step();
    if (!r) return core::unexpected(std::move(r).error());
    if (!*r) break;
  }
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

// Calls `on_row(const Row&) -> Res<void>` for every row; the first error ends the walk.
template <class F, class... A>
Res<void> each_row(sqlite3* db, std::string_view sql, F&& on_row, const A&... args) {
  auto st = Stmt::prepare(db, sql);
  if (!st) return core::unexpected(std::move(st).error());
  st->bind_all(args...);
  for (;;) {
    auto r = st->step();
    if (!r) return core::unexpected(std::move(r).error());
    if (!*r) return {};
    auto done = on_row(st->row());
    if (!done) return done;
  }
}

// The first row mapped by `read(const Row&) -> Res<T>`, or none.
template <class F, class... A>
auto first_row(sqlite3* db, std::string_view sql, F&& read, const A&... args)
    -> Res<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Row&>::value_type;
  std::optional<T> out;
  auto walked = each_row(
      db, sql,
      [&](const Row& r) -> Res<void> {
        if (out) return {};
        auto v = read(r);
        if (!v) return core::unexpected(std::move(v).error());
        out = std::move(*v);
        return {};
      },
      args...);
  if (!walked) return core::unexpected(std::move(walked).error());
  return out;
}

// A transaction opened with BEGIN IMMEDIATE; destroyed without commit() it rolls back.
class Tx {
 public:
  static Res<Tx> begin(sqlite3* db);
  Tx(Tx&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  Tx& operator=(Tx&&) = delete;
  ~Tx();
  Res<void> commit();

 private:
  explicit Tx(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace workspace::detail
