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

#include "workspace/workspace.hpp"

namespace workspace {

// ---- the text layer: the JSON text as stored

// Inserts or replaces the row of `key` with `json` and `updated_at` = now.
WsResult<void> set_setting_text(const Workspace& ws, std::string_view key, std::string_view json);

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

}  // namespace workspace
