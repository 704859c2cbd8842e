/*
 * Gives a running plan step what it needs from the program. Each engine request makes a new
 * ComfyUI client from the address fixed at construction, routing is looked up in the application's
 * managed state, and a command reaches the application only after the refusal list. The host keeps
 * references, so the application, workspace and secrets must outlive it.
 */
#include "mcp_host.hpp"

#include <algorithm>

#include "context/localai/comfy_setting.hpp"
#include "context/localai/engine_set.hpp"
#include "imageai/comfy.hpp"
#include "imageai/engines.hpp"
#include "lib/managed_state.hpp"
#include "models/host.hpp"

namespace ondrix {

McpHost::McpHost(ConsoleApp& app, const workspace::Workspace& ws, const studio::Secrets& secrets)
    : app_(app), ws_(ws), secrets_(secrets), comfy_address_(studio::comfy_port(ws)) {}

std::shared_ptr<imageai::ImageEngine> McpHost::image_engine(std::span<const imageai::ImageTask>) {
  auto client = imageai::ComfyClient::create(comfy_address_);
  if (!client) return nullptr;
  return std::make_shared<imageai::ComfyEngine>(std::move(*client), studio::comfy_runtime_of(ws_, secrets_));
}

models::RoutingHost* McpHost::routing() { return app_.state().try_get<models::RoutingHost>(); }

core::Result<nlohmann::json, studio::CommandError> McpHost::call_command(std::string_view name, nlohmann::json payload) {
  // Names are compared exactly, and a refusal returns before the payload is moved or the
  // application is called.
  if (std::find(kDesktopOnlyCommands.begin(), kDesktopOnlyCommands.end(), name) != kDesktopOnlyCommands.end())
    return core::unexpected(studio::CommandError(ipc::IpcError::AssistantToolUnavailable));
  return app_.call(name, std::move(payload));
}

}  // namespace ondrix
