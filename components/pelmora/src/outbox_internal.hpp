#pragma once
// What the outbox's own sources share beyond the public surface.
#include <string_view>

#include "pelmora/outbox.hpp"

namespace pelmora {

// The revision-guarded save of a whole record (`save_stage` is the common case: only the stage
// changes). Same outcome rules as `save_stage`.
OutboxResult<void> save_record(const workspace::Workspace& ws, std::string_view post_id, OutboxRow& row,
                               Outbox next);

}  // namespace pelmora
