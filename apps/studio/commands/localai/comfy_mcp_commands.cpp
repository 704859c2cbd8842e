#include "commands/localai/comfy_mcp_commands.hpp"

#include "core/runtime.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

ComfyMcpStatus comfy_mcp_status(const workspace::Workspace& ws) { return comfy_mcp_view(ws); }

core::Result<ComfyMcpStatus, CommandError> comfy_mcp_install(AppHandle& app, workspace::Workspace& ws) {
  // The job outlives the call: it holds the registered workspace.
  auto shared_ws = app.state().try_get_shared<workspace::Workspace>();
  if (!shared_ws || shared_ws.get() != &ws) return refusal(ipc::IpcError::Unknown);
  auto claim = PELMORA_TRY(claim_comfy_mcp_install(ws));
  // Tests put their own places in the managed state.
  const auto given = app.state().try_get_shared<ComfyMcpPlaces>();
  const ComfyMcpPlaces places = given ? *given : default_comfy_mcp_places();
  core::Runtime::global().spawn_blocking([&app, shared_ws, claim = std::move(claim), places] {
    install_comfy_mcp(app, *shared_ws, claim, places);
  });
  return comfy_mcp_view(ws);
}

core::Result<ComfyMcpStatus, CommandError> comfy_mcp_remove(AppHandle& app, workspace::Workspace& ws) {
  // Deleting the folder under a running install would leave it half written and then recorded.
  if (comfy_mcp_installing()) return refusal(ipc::IpcError::ComfyMcpBusy);
  remove_comfy_mcp_install(ws);
  reset_comfy_mcp_progress(app);
  ComfyMcpStatus status = comfy_mcp_view(ws);
  emit_image_engine(app);
  return status;
}

void register_comfy_mcp_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("comfy_mcp_status", &comfy_mcp_status, ws);
  t.task("comfy_mcp_install", &comfy_mcp_install, app(), ws);
  t.task("comfy_mcp_remove", &comfy_mcp_remove, app(), ws);
}

}  // namespace studio
