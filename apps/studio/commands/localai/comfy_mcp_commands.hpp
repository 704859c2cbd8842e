#pragma once
// The commands of the assistants' connection to the studio's own ComfyUI: its status, the install
// (a background job reporting "comfy-mcp") and the removal.

#include "context/localai/comfy_mcp.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;
class CommandTable;

ComfyMcpStatus comfy_mcp_status(const workspace::Workspace& ws);
// Checks and claims the install and starts its job; the status says "installing".
core::Result<ComfyMcpStatus, CommandError> comfy_mcp_install(AppHandle& app, workspace::Workspace& ws);
// "comfy.mcp_busy" while an install runs.
core::Result<ComfyMcpStatus, CommandError> comfy_mcp_remove(AppHandle& app, workspace::Workspace& ws);

void register_comfy_mcp_commands(CommandTable& t);

}  // namespace studio
