/*
 * Stores settings as text under a key, one row each. The `_locked` functions run their SQL on a
 * connection the caller already holds, and the get and set functions wrap them in `with_conn`;
 * code inside a transaction can thus join a setting to its other writes. The JSON is stored as
 * given, without being parsed here.
 */
#include "workspace/settings.hpp"

namespace workspace {

namespace detail {

WsResult<std::optional<std::string>> read_setting_locked(Conn& conn, std::string_view key) {
  auto st = conn.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!st) return fail(std::move(st).error());
  st->bind(1, key);
  return st->one([](const Statement& r) { return r.text(0); });
}

WsResult<void> write_setting_locked(Conn& conn, std::string_view key, std::string_view json) {
  auto done = conn.execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      key, json, unix_now());
  if (!done) return fail(std::move(done).error());
  return {};
}

}  // namespace detail

WsResult<void> set_setting_text(const Workspace& ws, std::string_view key, std::string_view json) {
  return ws.with_conn([&](Conn& c) { return detail::write_setting_locked(c, key, json); });
}

// Writes the rows in order inside one transaction and stops at the first failure. A key listed
// twice ends with its last value.
WsResult<void> set_setting_texts(const Workspace& ws,
                                  const std::vector<std::pair<std::string, std::string>>& rows) {
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<void> {
      for (const auto& [key, json] : rows)
        if (auto w = detail::write_setting_locked(c, key, json); !w) return fail(std::move(w).error());
      return {};
    });
  });
}

WsResult<std::optional<std::string>> get_setting_text(const Workspace& ws, std::string_view key) {
  return ws.with_conn([&](Conn& c) { return detail::read_setting_locked(c, key); });
}

WsResult<std::uint64_t> delete_settings_with_prefix(const Workspace& ws, std::string_view prefix) {
  return ws.with_conn([&](Conn& c) {
    // Compares the leading characters literally, whereas LIKE would treat `%` and `_` in the
    // prefix as wildcards. An empty prefix matches every key.
    return c.execute("DELETE FROM settings WHERE substr(key, 1, length(?1)) = ?1", prefix);
  });
}

}  // namespace workspace
