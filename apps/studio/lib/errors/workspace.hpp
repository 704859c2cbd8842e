#pragma once
// Workspace errors into the command error, at the command boundary.

#include "ipc/ipc_error.hpp"
#include "workspace/error.hpp"

namespace studio {

// "workspace.io", "workspace.db", "workspace.data" or "workspace.newer_schema" with empty params;
// logs "workspace error <code>" at Error under studio_lib::commands. The error's details (file-system
// or database message, schema numbers) reach neither the answer nor the log.
ipc::IpcError workspace_error_to_ipc(workspace::WorkspaceError error);

}  // namespace studio
