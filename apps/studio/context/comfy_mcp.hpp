#pragma once
// The community MCP server beside the studio's own ComfyUI: taking it out when the ComfyUI it
// served goes, and pointing its launcher at the ComfyUI now in use.

#include "workspace/workspace.hpp"

namespace studio {

// When the setting records an MCP install, deletes the studio's "comfy-mcp" folder and clears
// the record's MCP members.
void remove_comfy_mcp_install(const workspace::Workspace& ws);
// After the installation changed: rewrites the launcher files for it, or removes the install.
void repoint_comfy_mcp(const workspace::Workspace& ws);

}  // namespace studio
