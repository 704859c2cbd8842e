#pragma once
// The ComfyUI the studio draws with: the stored choice ("comfy_engine"), the one process the
// studio started, and the address picture work talks to. Every call here is blocking.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/codec.hpp"
#include "localai/server.hpp"
#include "records/comfy_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;

inline constexpr std::string_view kComfySettingKey = "comfy_engine";
inline constexpr std::uint16_t kDefaultComfyPort = 8188;

// The stored record, or the default record when it is absent or does not read.
ComfySetting load_comfy_setting(const workspace::Workspace& ws);
// Writes all seven members; a workspace failure is its "workspace.*" error.
core::Result<void, CommandError> save_comfy_setting(const workspace::Workspace& ws, const ComfySetting& setting);
// `mode` is exactly "installed" or "adopted".
bool comfy_engine_configured(const workspace::Workspace& ws);
// "extra_model_paths.yaml" in the studio's own folder when that file exists.
std::optional<std::filesystem::path> studio_model_paths_file(const workspace::Workspace& ws);

// The ComfyUI process the studio started: at most one, ended with the studio.
// The port of the studio's process while it runs; an ended process is cleared from the slot.
std::optional<std::uint16_t> running_comfy_port();
// Puts a started process in the slot; one still there is stopped.
void store_comfy_process(localai::StartedChild child);
// Takes the process out of the slot (none when empty) without stopping it.
std::optional<localai::StartedChild> take_comfy_process();
// Takes the process out and stops it; nothing when the slot is empty.
void stop_comfy_process();

// "http://127.0.0.1:<port>": the studio's live process, else the stored port, else 8188.
std::string comfy_port(const workspace::Workspace& ws);

// Tells the page the image engine changed ("image-engine", no payload).
void emit_image_engine(AppHandle& app);

}  // namespace studio
