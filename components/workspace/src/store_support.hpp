#pragma once
// The statement shapes the domain stores are written in, over the workspace's typed statements:
// walk the rows of one statement, read its first row, or read all rows, with every value bound to
// a positional parameter (no statement text is ever built from outside input).

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "json/value.hpp"
#include "workspace/production.hpp"
#include "workspace/settings.hpp"
#include "workspace/statement.hpp"
#include "workspace/workspace.hpp"

namespace workspace::detail {

// The current row of a statement. Reads are strict (see Statement); a failing read yields an empty
// value, and the first such failure fails the whole row when the walk resumes.
class Row {
 public:
  explicit Row(const Statement& st) noexcept : st_(st) {}

  std::string text(int col) { return take(st_.text(col)); }
  std::optional<std::string> opt_text(int col) { return take(st_.opt_text(col)); }
  std::int64_t i64(int col) { return take(st_.i64(col)); }
  std::uint32_t u32(int col) { return take(st_.u32(col)); }
  std::uint64_t u64(int col) { return take(st_.u64(col)); }
  std::optional<std::uint64_t> opt_u64(int col) { return take(st_.opt_u64(col)); }
  bool flag(int col) { return take(st_.flag(col)); }
  double f64(int col) { return take(st_.f64(col)); }
  std::optional<std::int64_t> opt_i64(int col) { return take(st_.opt_i64(col)); }
  // The lenient readers (see Statement).
  std::uint64_t u64_floor(int col) { return take(st_.u64_floor(col)); }
  std::uint32_t u32_floor(int col) { return take(st_.u32_floor(col)); }
  std::int64_t i64_clamped(int col, std::int64_t lo, std::int64_t hi) { return take(st_.i64_clamped(col, lo, hi)); }

  std::optional<WorkspaceError>& error() noexcept { return error_; }

 private:
  template <class T>
  T take(WsResult<T> r) {
    if (r) return std::move(*r);
    if (!error_) error_ = std::move(r).error();
    return T{};
  }

  const Statement& st_;
  std::optional<WorkspaceError> error_;
};

// Calls `on_row(Row&)` for every row of `sql` run with `args`; the first failure ends the walk.
template <class F, class... A>
WsResult<void> each_row(Conn& c, std::string_view sql, F&& on_row, const A&... args) {
  auto st = c.prepare(sql);
  if (!st) return fail(std::move(st).error());
  st->bind_all(args...);
  for (;;) {
    auto has = st->step();
    if (!has) return fail(std::move(has).error());
    if (!*has) return {};
    Row row(*st);
    on_row(row);
    if (row.error()) return fail(std::move(*row.error()));
  }
}

// Every row of `sql` mapped by `read(Row&) -> T`.
template <class F, class... A>
auto query_all(Conn& c, std::string_view sql, F&& read, const A&... args)
    -> WsResult<std::vector<std::invoke_result_t<F&, Row&>>> {
  std::vector<std::invoke_result_t<F&, Row&>> out;
  auto walked = each_row(c, sql, [&](Row& r) { out.push_back(read(r)); }, args...);
  if (!walked) return fail(std::move(walked).error());
  return out;
}

// The first row of `sql` mapped by `read(Row&) -> T`, or none.
template <class F, class... A>
auto query_one(Conn& c, std::string_view sql, F&& read, const A&... args)
    -> WsResult<std::optional<std::invoke_result_t<F&, Row&>>> {
  using T = std::invoke_result_t<F&, Row&>;
  auto st = c.prepare(sql);
  if (!st) return fail(std::move(st).error());
  st->bind_all(args...);
  auto has = st->step();
  if (!has) return fail(std::move(has).error());
  if (!*has) return std::optional<T>();
  Row row(*st);
  T value = read(row);
  if (row.error()) return fail(std::move(*row.error()));
  return std::optional<T>(std::move(value));
}

// Store writes on a connection already locked (inside the caller's transaction).
WsResult<bool> update_production_item_locked(Conn& c, std::string_view job_id, std::uint32_t n,
                                             const ProductionItemUpdate& update);
WsResult<void> mark_product_posted_locked(Conn& c, std::string_view scope_key, std::string_view id);
// The person made something of the product: it holds the photos it has now through new
// descriptions of its folder.
WsResult<void> hold_product_photos_locked(Conn& c, std::string_view id);
// `mend_open_photo_folders` inside the caller's transaction.
WsResult<void> mend_open_photo_folders_locked(Conn& c);

// Runs `body() -> WsResult<bool>` in an IMMEDIATE transaction that commits only when it returns
// true; false (a refusal) and every error roll back.
template <class F>
WsResult<bool> all_or_nothing(Conn& c, F&& body) {
  auto tx = Transaction::begin(c);
  if (!tx) return fail(std::move(tx).error());
  auto r = body();
  if (!r || !*r) return r;
  if (auto done = tx->commit(); !done) return fail(std::move(done).error());
  return true;
}

// True when `sql` run with `args` yields a row.
template <class... A>
WsResult<bool> row_exists(Conn& c, std::string_view sql, const A&... args) {
  auto row = query_one(c, sql, [](Row&) { return true; }, args...);
  if (!row) return fail(std::move(row).error());
  return row->has_value();
}

// Readers of a statement's only column, for query_one and query_all.
inline std::string first_text(Row& r) { return r.text(0); }
inline std::int64_t first_i64(Row& r) { return r.i64(0); }
inline std::uint64_t first_u64(Row& r) { return r.u64(0); }

// The clock of the stores, as the signed integer that SQLite stores.
inline std::int64_t now_secs() noexcept { return static_cast<std::int64_t>(unix_now()); }

// A text read from the database as valid UTF-8. SQLite does not check what it stores, so an old or
// hand-edited row may hold broken sequences; they read as U+FFFD before any text helper walks them.
inline std::string valid_utf8(std::string text) {
  if (core::is_valid_utf8(text)) return text;
  return core::utf8_lossy(text);
}

// True when `word` is one of `words` (an array of the words a column accepts, or a braced list).
template <class Words>
bool one_of(std::string_view word, const Words& words) noexcept {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}
inline bool one_of(std::string_view word, std::initializer_list<std::string_view> words) noexcept {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- JSON columns, through the record engine: written compactly, read strictly, a failure either
// way is `Data`. Stores decode what they read after the connection lock is released.

template <class T>
WsResult<std::string> json_text(const T& value) {
  auto text = pjson::try_to_text(value);
  if (!text) return fail(data_error(text.error()));
  return std::move(*text);
}

template <class T>
WsResult<T> read_json(std::string_view text) {
  auto value = pjson::from_text<T>(text);
  if (!value) return fail(data_error(value.error()));
  return std::move(*value);
}

// Any JSON value (the columns whose shape belongs to another subsystem).
inline WsResult<nlohmann::json> read_json_value(std::string_view text) {
  auto value = pjson::parse_value(text);
  if (!value) return fail(data_error(value.error()));
  return std::move(*value);
}

// For the columns whose malformed value reads as empty.
template <class T>
T read_json_or_empty(std::string_view text) {
  auto value = pjson::from_text<T>(text);
  if (!value) return T{};
  return std::move(*value);
}

// Maps a change count to "did a row change".
inline WsResult<bool> changed(WsResult<std::uint64_t> r) {
  if (!r) return fail(std::move(r).error());
  return *r > 0;
}

// Drops a change count.
inline WsResult<void> done(WsResult<std::uint64_t> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace workspace::detail
