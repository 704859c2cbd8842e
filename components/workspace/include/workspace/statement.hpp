#pragma once
// Typed access to the workspace's one SQLite connection. Every store function follows one shape:
//
//   return ws.with_conn([&](Conn& c) -> WsResult<std::optional<Row>> {
//     auto st = c.prepare("SELECT a, b FROM t WHERE id = ?1");
//     if (!st) return fail(st.error());
//     st->bind(1, id);
//     return st->one([](const Statement& r) -> WsResult<Row> { ... r.text(0) ... });
//   });
//
// `Conn` is the locked connection: holding one holds the connection mutex, so keep it only while
// SQL runs and decode JSON columns after it is gone. The mutex is not recursive: never call a store
// function (which locks again) while holding a `Conn`. Statements are prepared, run and finalised
// under one lock. A workspace's connection keeps the statements it prepared (see
// `StatementCache`): a statement that ends is rewound, its binds cleared, and handed to the next
// prepare of the same text. Binds never fail on the spot: the first bind error
// is kept and returned by the next step.

#include <concepts>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "workspace/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace workspace {

class Conn;

// The prepared statements of one connection that are not in use, by statement text. Used only
// under the connection mutex; the owner finalises what it holds before the connection closes.
class StatementCache {
 public:
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }
  void clear() noexcept;

 private:
  friend class Conn;
  friend class Statement;
  static constexpr std::size_t kTexts = 256;  // distinct texts kept; later ones are not cached
  static constexpr std::size_t kPerText = 2;  // idle copies kept of one text
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<core::Result<T, WorkspaceError>> : std::true_type {};
template <class>
inline constexpr bool always_false = false;
}  // namespace detail

// One prepared statement, finalised when it goes out of scope. Parameters are positional (?1, ?2,
// …). Column reads are strict: the SQLite storage class must match (TEXT for texts, INTEGER for
// numbers and flags), and an integer outside the wanted range is a `Db` error. The lenient readers
// (`u64_floor`, `u32_floor`, `i64_clamped`) are for the columns whose readers forgive old or
// hand-edited rows.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // ---- binds: texts as TEXT, integers and bool as INTEGER, floating point as REAL, none as NULL.
  Statement& bind_text(int index, std::string_view value);
  Statement& bind_int64(int index, std::int64_t value);
  Statement& bind_uint64(int index, std::uint64_t value);  // above INT64_MAX is a Db error
  Statement& bind_double(int index, double value);
  Statement& bind_null(int index);

  template <class T>
  Statement& bind(int index, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
      return bind_uint64(index, static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
      return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
      return bind_null(index);
    } else if constexpr (detail::is_optional<T>::value) {
      return value ? bind(index, *value) : bind_null(index);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return bind_text(index, std::string_view(value));
    } else {
      static_assert(detail::always_false<T>, "no SQLite binding for this type");
    }
  }

  // Binds the arguments to ?1, ?2, … in order.
  template <class... A>
  Statement& bind_all(const A&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // ---- running
  // Steps once: true when a row is ready to read, false when the statement is done.
  WsResult<bool> step();
  // Steps until done, ignoring rows; for INSERT, UPDATE, DELETE and the like.
  WsResult<void> run();
  // Rewinds to run again with new binds (old binds stay until replaced).
  void reset();

  // The first row mapped by `row(const Statement&) -> WsResult<R>`, or none when there is no row.
  template <class F>
  auto one(F&& row) -> WsResult<std::optional<typename std::invoke_result_t<F&, const Statement&>::value_type>> {
    using R = typename std::invoke_result_t<F&, const Statement&>::value_type;
    auto has = step();
    if (!has) return fail(std::move(has).error());
    if (!*has) return std::optional<R>();
    auto mapped = row(static_cast<const Statement&>(*this));
    if (!mapped) return fail(std::move(mapped).error());
    return std::optional<R>(std::move(*mapped));
  }

  // Every row mapped by `row`; the first failing row fails the whole read.
  template <class F>
  auto all(F&& row) -> WsResult<std::vector<typename std::invoke_result_t<F&, const Statement&>::value_type>> {
    using R = typename std::invoke_result_t<F&, const Statement&>::value_type;
    std::vector<R> out;
    for (;;) {
      auto has = step();
      if (!has) return fail(std::move(has).error());
      if (!*has) return out;
      auto mapped = row(static_cast<const Statement&>(*this));
      if (!mapped) return fail(std::move(mapped).error());
      out.push_back(std::move(*mapped));
    }
  }

  // ---- strict column reads (columns count from 0)
  bool is_null(int col) const;
  WsResult<std::string> text(int col) const;
  // A view of the TEXT value, valid until the next step, reset or the statement's end.
  WsResult<std::string_view> text_view(int col) const;
  WsResult<std::optional<std::string>> opt_text(int col) const;  // TEXT or NULL
  WsResult<std::int64_t> i64(int col) const;
  WsResult<std::optional<std::int64_t>> opt_i64(int col) const;  // INTEGER or NULL
  WsResult<std::uint64_t> u64(int col) const;                     // INTEGER >= 0
  WsResult<std::optional<std::uint64_t>> opt_u64(int col) const;
  WsResult<std::uint32_t> u32(int col) const;  // INTEGER in 0..UINT32_MAX
  WsResult<bool> flag(int col) const;          // INTEGER; true when not 0
  WsResult<double> f64(int col) const;         // REAL or INTEGER

  // ---- lenient column reads (INTEGER still required)
  WsResult<std::uint64_t> u64_floor(int col) const;  // a negative value reads as 0
  WsResult<std::uint32_t> u32_floor(int col) const;  // negative reads as 0, above UINT32_MAX as UINT32_MAX
  WsResult<std::int64_t> i64_clamped(int col, std::int64_t lo, std::int64_t hi) const;

  // The strict reader for T: std::string, std::int64_t, std::uint64_t, std::uint32_t, bool, double,
  // or std::optional of the first three.
  template <class T>
  WsResult<T> get(int col) const {
    if constexpr (std::is_same_v<T, std::string>) return text(col);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return opt_text(col);
    else if constexpr (std::is_same_v<T, std::int64_t>) return i64(col);
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return opt_i64(col);
    else if constexpr (std::is_same_v<T, std::uint64_t>) return u64(col);
    else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) return opt_u64(col);
    else if constexpr (std::is_same_v<T, std::uint32_t>) return u32(col);
    else if constexpr (std::is_same_v<T, bool>) return flag(col);
    else if constexpr (std::is_same_v<T, double>) return f64(col);
    else static_assert(detail::always_false<T>, "no column reader for this type");
  }

  sqlite3_stmt* raw() const noexcept { return stmt_; }

 private:
  friend class Conn;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::vector<sqlite3_stmt*>* home = nullptr) noexcept
      : db_(db), stmt_(stmt), home_(home) {}
  // Rewinds the statement and gives it back to its cache slot, or finalises it.
  void release() noexcept;
  void keep_bind_error(int rc, int index);
  WorkspaceError column_error(int col, std::string_view what) const;
  WsResult<std::int64_t> integer(int col) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<sqlite3_stmt*>* home_ = nullptr;  // the cache slot of its text, if any
  std::optional<WorkspaceError> bind_error_;
};

// An IMMEDIATE transaction on a locked connection that rolls back on every exit that did not
// commit (early returns included). `Conn::immediate` runs its body inside one; use it
// directly for bodies that do not fit there.
class Transaction {
 public:
  static WsResult<Transaction> begin(Conn& conn);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  WsResult<void> commit();

 private:
  explicit Transaction(Conn& conn) noexcept : conn_(&conn) {}
  Conn* conn_;
};

// The locked connection. Obtained from `Workspace::lock_connection` (or inside `with_conn`);
// releasing it (destruction or move-from) releases the connection mutex.
class Conn {
 public:
  Conn(std::unique_lock<std::mutex> lock, sqlite3* db, StatementCache* cache = nullptr) noexcept
      : lock_(std::move(lock)), db_(db), cache_(cache) {}
  Conn(Conn&&) noexcept = default;
  Conn& operator=(Conn&&) noexcept = default;

  // Prepares exactly one statement (text after it other than white space or comments is refused).
  WsResult<Statement> prepare(std::string_view sql);

  // Prepares, binds the arguments to ?1, ?2, …, runs to the end and returns the number of rows
  // changed.
  template <class... A>
  WsResult<std::uint64_t> execute(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    if (!st) return fail(std::move(st).error());
    st->bind_all(args...);
    auto done = st->run();
    if (!done) return fail(std::move(done).error());
    return changes();
  }

  // Runs a script of several statements (no parameters, rows ignored).
  WsResult<void> exec_batch(std::string_view sql);

  // Runs `body()` (returning WsResult<T>) inside "BEGIN IMMEDIATE" … "COMMIT". Any error, from
  // the body or from the commit, rolls back and is returned; a rollback error is dropped. A body
  // that throws rolls back too, so the connection is never left inside an open transaction.
  template <class F>
  auto immediate(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    static_assert(detail::is_result<R>::value, "the transaction body must return WsResult<T>");
    auto tx = Transaction::begin(*this);
    if (!tx) return fail(std::move(tx).error());
    R out = body();
    if (!out) return out;
    if (auto done = tx->commit(); !done) return fail(std::move(done).error());
    return out;
  }

  std::uint64_t changes() const noexcept;
  std::int64_t last_insert_rowid() const noexcept;
  bool in_transaction() const noexcept;
  sqlite3* raw() const noexcept { return db_; }

  WsResult<void> begin_immediate();
  WsResult<void> commit();
  // Issued only while a transaction is open; its own error is dropped.
  void rollback() noexcept;

 private:
  std::unique_lock<std::mutex> lock_;
  sqlite3* db_ = nullptr;
  StatementCache* cache_ = nullptr;
};

// A `Db` error carrying SQLite's current message of `db`.
WorkspaceError sqlite_error(sqlite3* db);

}  // namespace workspace
