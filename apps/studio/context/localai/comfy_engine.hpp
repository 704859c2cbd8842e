#pragma once
// The chosen ComfyUI at work: its installation, the server that answers for it, starting the
// studio's own process and making sure one runs before picture work, and the view of it all.
// Every call here is blocking and runs on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/localai/comfy_setting.hpp"
#include "imageai/discovery.hpp"
#include "imageai/workflows.hpp"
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

// The ports a server the studio did not start is looked for on: 8188, then 8000. Tests point
// them at their own servers.
std::vector<std::uint16_t> comfy_probe_ports();
void set_comfy_probe_ports(std::vector<std::uint16_t> ports);
// Whether the socket listening on `port` of this PC belongs to this user (read from /proc).
bool listener_is_own_user(std::uint16_t port);
// `comfy_system_stats` of a server whose listener is this user's: another user's server on this
// PC is never taken for the person's ComfyUI.
std::optional<nlohmann::json> own_comfy_system_stats(std::uint16_t port);

// The chosen installation with the studio's model folders merged in; none without a choice.
std::optional<imageai::ComfyInstall> configured_comfy_install(const workspace::Workspace& ws);
// A plain GET of `path` on 127.0.0.1:`port`, its body as JSON whatever the status; none when
// nothing answers within `limit`, the body passes `body_cap` or is not JSON.
std::optional<nlohmann::json> comfy_get_json(std::uint16_t port, std::string_view path, std::chrono::milliseconds limit,
                                             std::size_t body_cap);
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

// "portable", "desktop", "desktop_legacy" or "manual".
std::string comfy_layout_name(imageai::ComfyLayout layout);
// What the view says about an installation's Python.
struct ComfyPythonCheck {
  bool broken = false;      // PyTorch is missing or requirements.txt is not met
  bool repairable = false;  // the files a repair installs from are there
};
ComfyPythonCheck comfy_python_check(const imageai::ComfyInstall& install);
// `a` is a lower version than `b` ("v0.3.9" < "0.3.10"; "0.4" == "0.4.0"; "0.3.40-rc1" == "0.3.40").
bool comfy_version_older(std::string_view a, std::string_view b);
// The two model folder kinds are one ("unet" is "diffusion_models", "clip" is "text_encoders").
bool same_model_folder(std::string_view a, std::string_view b);
// The (build id, version) of the build folder two levels above `path` ("nvidia-0.42.1").
std::optional<std::pair<std::string, std::string>> previous_comfy_version(const std::filesystem::path& path);
// Each embedded workflow's needs judged from the model files on disk alone.
std::vector<std::pair<std::string, imageai::WorkflowNeeds>> workflow_needs_from_files(
    const std::vector<imageai::ComfyModelFile>& files);
// The names of "custom_nodes" entries the studio does not manage, sorted.
std::vector<std::string> other_custom_nodes(const std::vector<std::string>& names);

// The view the ComfyUI page shows; never fails.
ComfyView comfy_view(const workspace::Workspace& ws);
// The embedded workflows whose model files the chosen installation holds.
std::vector<std::string> ready_comfy_workflows(const workspace::Workspace& ws);
// The catalogue ids of the chosen installation's model files, in scan order.
std::vector<std::string> installed_catalog_models(const workspace::Workspace& ws);

}  // namespace studio
