/*
 * Reports and installs the manifest's tools for the tools page, answering a successful install
 * with the states read again afterwards.
 */
#include "commands/localai/tools_commands.hpp"

#include "context/localai/manifest_tools.hpp"
#include "core/log.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

std::vector<ToolStatus> tools_status(const workspace::Workspace& ws) {
  return tool_statuses(tools::load_tools_manifest(), tool_dirs(ws));
}

core::Result<std::vector<ToolStatus>, CommandError> tools_install(const workspace::Workspace& ws, const std::string& tool_id) {
  // The folders are worked out once, so the install and the status that follows look at the same
  // places.
  const ToolDirs dirs = tool_dirs(ws);
  // A failure returns the installer's own error in place of the list; the log line gets only its
  // code.
  if (auto done = install_tool_with_fonts(*tools_catalog(), tool_id, dirs); !done) {
    // An id the catalogue does not know is answered without a log line.
    if (done.error() != CommandError(ipc::IpcError::ToolsUnknown))
      core::log::warn("studio_lib::commands::tools", "tool error {}", ipc::ipc_error_code(done.error()));
    return core::unexpected(done.error());
  }
  return tool_statuses(tools::load_tools_manifest(), dirs);
}

void register_tools_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("tools_status", &tools_status, ws);
  t.task("tools_install", &tools_install, ws, arg<std::string>("toolId"));
}

}  // namespace studio
