/*
 * Moves rows from one scope key to another across four tables and returns how many changed; a row
 * that would break a uniqueness constraint under the new key stays under the old one.
 */
#include "workspace/personal_scope.hpp"

namespace workspace {

WsResult<std::uint64_t> migrate_personal_scope(const Workspace& ws, std::string_view old_key, std::string_view new_key) {
  if (old_key == new_key) return std::uint64_t{0};
  // A plan session's id embeds the key, so both change together: plan:a becomes plan:b, while
  // other chat sessions of scope a stay put.
  static constexpr std::string_view kStatements[] = {
      "UPDATE OR IGNORE secretary_items SET scope_key = ?2 WHERE scope_key = ?1",
      "UPDATE OR IGNORE brand_memory SET scope_key = ?2 WHERE scope_key = ?1",
      "UPDATE OR IGNORE writing_log SET scope_key = ?2 WHERE scope_key = ?1",
      "UPDATE OR IGNORE chat_sessions SET id = 'plan:' || ?2, scope_key = ?2 WHERE scope_key = ?1 AND id = 'plan:' || ?1",
  };
  return ws.with_conn([&](Conn& c) -> WsResult<std::uint64_t> {
    std::uint64_t changed = 0;
    for (const std::string_view sql : kStatements) {
      auto n = c.execute(sql, old_key, new_key);
      if (!n) return fail(std::move(n).error());
      changed += *n;
    }
    return changed;
  });
}

}  // namespace workspace
