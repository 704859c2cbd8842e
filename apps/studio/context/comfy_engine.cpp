#include "context/comfy_engine.hpp"

namespace studio {

std::optional<imageai::ComfyInstall> configured_comfy_install(const workspace::Workspace&) { return std::nullopt; }

std::optional<nlohmann::json> comfy_system_stats(std::uint16_t) { return std::nullopt; }

RunningComfy find_running_comfy(const workspace::Workspace&, const std::optional<imageai::ComfyInstall>&) {
  return ComfyStopped{};
}

core::Result<std::uint16_t, CommandError> start_comfy(const workspace::Workspace&) {
  return refusal(CommandError(ipc::IpcError::ComfyNotAdopted));
}

core::Result<void, CommandError> ensure_comfy_running(const workspace::Workspace&, const std::function<void()>&) {
  return refusal(CommandError(ipc::IpcError::ComfyNotAdopted));
}

ComfyView comfy_view(const workspace::Workspace&) { return {}; }

std::vector<std::string> ready_comfy_workflows(const workspace::Workspace&) { return {}; }

std::vector<std::string> installed_catalog_models(const workspace::Workspace&) { return {}; }

}  // namespace studio
