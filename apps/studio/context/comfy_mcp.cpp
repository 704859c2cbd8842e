#include "context/comfy_mcp.hpp"

#include "context/comfy_setting.hpp"

namespace studio {

void remove_comfy_mcp_install(const workspace::Workspace& ws) {
  auto setting = load_comfy_setting(ws);
  if (!setting.mcp && !setting.mcp_port) return;
  setting.mcp = false;
  setting.mcp_port.reset();
  (void)save_comfy_setting(ws, setting);
}

void repoint_comfy_mcp(const workspace::Workspace& ws) { remove_comfy_mcp_install(ws); }

}  // namespace studio
