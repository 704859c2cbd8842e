#pragma once
// The chosen ComfyUI at work: its installation, the server that answers for it, starting the
// studio's own process and making sure one runs before picture work, and the view of it all.
// Every call here is blocking and runs on the blocking pool.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/comfy_setting.hpp"
#include "imageai/discovery.hpp"
#include "records/comfy_view.hpp"

namespace studio {

struct ComfyStudioRunning {
  std::uint16_t port = 0;
};
struct ComfyExternalRunning {
  nlohmann::json stats;
  std::uint16_t port = 0;
};
struct ComfyStopped {};
using RunningComfy = std::variant<ComfyStudioRunning, ComfyExternalRunning, ComfyStopped>;

// The chosen installation with the studio's model folders merged in; none without a choice.
std::optional<imageai::ComfyInstall> configured_comfy_install(const workspace::Workspace& ws);
// "/system_stats" of 127.0.0.1:`port` parsed as JSON (2 seconds at most); none otherwise.
std::optional<nlohmann::json> comfy_system_stats(std::uint16_t port);
// The studio's process, else the first probed server (running `install` when one is given).
RunningComfy find_running_comfy(const workspace::Workspace& ws, const std::optional<imageai::ComfyInstall>& install);
// Starts the chosen ComfyUI on a free port and waits until it answers; the port.
core::Result<std::uint16_t, CommandError> start_comfy(const workspace::Workspace& ws);
// A server answers for the chosen ComfyUI, started here when none does (`before_start` is
// called once just before a start).
core::Result<void, CommandError> ensure_comfy_running(const workspace::Workspace& ws,
                                                      const std::function<void()>& before_start);

// The view the ComfyUI page shows; never fails.
ComfyView comfy_view(const workspace::Workspace& ws);
// The embedded workflows whose model files the chosen installation holds.
std::vector<std::string> ready_comfy_workflows(const workspace::Workspace& ws);
// The catalogue ids of the chosen installation's model files, in scan order.
std::vector<std::string> installed_catalog_models(const workspace::Workspace& ws);

}  // namespace studio
