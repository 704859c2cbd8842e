#pragma once
// Cloud client errors into the command error, at the command boundary.

#include "ipc/ipc_error.hpp"
#include "pelmora/errors.hpp"

namespace studio {

// The cloud client's error kinds: kind 0 "server.invalid_origin", 1 "auth.expired", ..., 41
// "team.not_found" (kinds 4 to 7, 13 and 14 are all "server.failed"); every code without params.
ipc::IpcError cloud_error_to_ipc(pelmora::ClientErrorKind kind) noexcept;
// The same table for the collaboration commands, with kind 7 "collab.refused" and kind 13
// "collab.changed".
ipc::IpcError collab_error_to_ipc(pelmora::ClientErrorKind kind) noexcept;

}  // namespace studio
