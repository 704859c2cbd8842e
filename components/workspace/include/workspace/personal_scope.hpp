#pragma once
// Moving one person's rows from the brand scope key to their personal scope key.

#include <cstdint>
#include <string_view>

#include "workspace/secretary.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

// Re-keys the rows of `secretary_items`, `brand_memory`, `writing_log` and the assistant's plan
// chat session from `old_key` to `new_key`, one statement after another without a transaction
// (a failure stops there; rows that would collide stay under the old key). Nothing happens when
// the keys are equal. Returns the number of rows changed. The name the sign-in code reads best
// with; the work is `move_scope_data`'s.
inline WsResult<std::uint64_t> migrate_personal_scope(const Workspace& ws, std::string_view old_key,
                                                      std::string_view new_key) {
  return move_scope_data(ws, old_key, new_key);
}

}  // namespace workspace
