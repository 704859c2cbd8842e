#pragma once
// The settings store: the workspace's key/value table. One row per key; the value is the compact
// JSON text of a typed value, replaced whole on every write. This is the only access to the
// `settings` table.
//
// Encoding happens before the connection lock is taken and decoding after it is released, so JSON
// work never holds up other users of the connection; the one exception is `update_setting`, which
// reads, changes and writes one key under one lock in one IMMEDIATE transaction so that concurrent
// updaters (threads or programs) never lose each other's change. The keys that are read, changed
// and written back ("local_templates:", "template_uses:", "brand_rule_seen:", "curated_files:",
// "brand_rule_proposals:" and "backdrop_seconds") go through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/engine.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

// ---- the text layer: the JSON text as stored

// Inserts or replaces the row of `key` with `json` and `updated_at` = now.
WsResult<void> set_setting_text(const Workspace& ws, std::string_view key, std::string_view json);

// Writes every row (key, JSON text) in one IMMEDIATE transaction: all of them or none.
WsResult<void> set_setting_texts(const Workspace& ws, const std::vector<std::pair<std::string, std::string>>& rows);

// The stored text of `key`, or none when the key was never written. A value that is not TEXT is Db.
WsResult<std::optional<std::string>> get_setting_text(const Workspace& ws, std::string_view key);

// Deletes every key that begins with `prefix` (compared character for character, case-sensitive,
// with no pattern characters; an empty prefix matches every key) and returns how many went.
WsResult<std::uint64_t> delete_settings_with_prefix(const Workspace& ws, std::string_view prefix);

namespace detail {
WsResult<std::optional<std::string>> read_setting_locked(Conn& conn, std::string_view key);
WsResult<void> write_setting_locked(Conn& conn, std::string_view key, std::string_view json);
}  // namespace detail

// Reads the stored text of `key` (none when absent), hands it to
// `change(std::optional<std::string_view>) -> WsResult<std::string>` and stores what it returns, all
// under one lock in one IMMEDIATE transaction. An error from `change` writes nothing and is
// returned. Returns the text written.
template <class F>
WsResult<std::string> update_setting_text(const Workspace& ws, std::string_view key, F&& change) {
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::string> {
      auto current = detail::read_setting_locked(c, key);
      if (!current) return fail(std::move(current).error());
      WsResult<std::string> next = *current ? change(std::optional<std::string_view>(**current))
                                             : change(std::optional<std::string_view>());
      if (!next) return next;
      if (auto w = detail::write_setting_locked(c, key, *next); !w) return fail(std::move(w).error());
      return next;
    });
  });
}

// ---- the typed layer: values through the record engine

namespace detail {
template <class T>
struct is_result_of_ws : std::false_type {};
template <class T>
struct is_result_of_ws<core::Result<T, WorkspaceError>> : std::true_type {};

inline WorkspaceError data_error(const pjson::JsonError& e) { return WorkspaceError::data(e.text()); }
}  // namespace detail

// Writes `value` as compact JSON under `key`. A value without a JSON form is Data, and then
// nothing is locked or written. A floating-point value that is not finite is stored as null.
template <class T>
WsResult<void> set_setting(const Workspace& ws, std::string_view key, const T& value) {
  auto text = pjson::try_to_text(value);
  if (!text) return fail(detail::data_error(text.error()));
  return set_setting_text(ws, key, *text);
}

// The value of `key` read as T, or none when the key was never written. The text is decoded after
// the lock is released; malformed JSON, JSON of another shape, or anything but white space after
// the value is Data, and the row stays as it was. For T = std::optional<U> a stored null is an
// empty optional inside a present result.
template <class T>
WsResult<std::optional<T>> get_setting(const Workspace& ws, std::string_view key) {
  auto text = get_setting_text(ws, key);
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::optional<T>();
  auto value = pjson::from_text<T>(**text);
  if (!value) return fail(detail::data_error(value.error()));
  return std::optional<T>(std::move(*value));
}

// Reads `key` as T (none when absent), applies `change(std::optional<T>)` and writes what it
// returns (a T, or a WsResult<T> whose error writes nothing), all under one lock in one IMMEDIATE
// transaction, so that two updaters of one key, in threads or programs, never lose a change. A
// stored value that does not read as T is Data and nothing is written. Returns the value written.
template <class T, class F>
WsResult<T> update_setting(const Workspace& ws, std::string_view key, F&& change) {
  std::optional<T> written;
  auto done = update_setting_text(ws, key, [&](std::optional<std::string_view> text) -> WsResult<std::string> {
    std::optional<T> current;
    if (text) {
      auto value = pjson::from_text<T>(*text);
      if (!value) return fail(detail::data_error(value.error()));
      current.emplace(std::move(*value));
    }
    using R = std::remove_cvref_t<std::invoke_result_t<F&, std::optional<T>>>;
    if constexpr (detail::is_result_of_ws<R>::value) {
      auto next = change(std::move(current));
      if (!next) return fail(std::move(next).error());
      written.emplace(std::move(*next));
    } else {
      written.emplace(change(std::move(current)));
    }
    auto out = pjson::try_to_text(*written);
    if (!out) return fail(detail::data_error(out.error()));
    return std::move(*out);
  });
  if (!done) return fail(std::move(done).error());
  return std::move(*written);
}

}  // namespace workspace
