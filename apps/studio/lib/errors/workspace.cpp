/*
 * Converts a workspace error first, then logs the converted code, so log and answer agree.
 */
#include "lib/errors/workspace.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"

namespace studio {

ipc::IpcError workspace_error_to_ipc(workspace::WorkspaceError error) {
  const ipc::IpcError converted = ipc::to_ipc_error(error);
  core::log::error("studio_lib::commands", "workspace error {}", ipc::ipc_error_code(converted));
  return converted;
}

}  // namespace studio
