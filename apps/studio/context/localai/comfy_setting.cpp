/*
 * Keeps the stored ComfyUI choice and the one ComfyUI process the studio started, and derives the
 * engine's address from both. The record is read afresh from the workspace settings at each use.
 * The process sits in a single static slot, and its mutex is held through every look, exchange and
 * stop. The address asks that slot first and reads the stored port only when nothing runs there.
 */
#include "context/localai/comfy_setting.hpp"

#include <mutex>
#include <system_error>

#include "lib/app_handle.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"

namespace studio {

ComfySetting load_comfy_setting(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<ComfySetting>(ws, kComfySettingKey);
  // The outer test catches a failed read, the inner one an absent record.
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

core::Result<void, CommandError> save_comfy_setting(const workspace::Workspace& ws, const ComfySetting& setting) {
  auto done = workspace::set_setting(ws, kComfySettingKey, setting);
  if (!done) return refusal(workspace_error_to_ipc(done.error()));
  return {};
}

bool comfy_engine_configured(const workspace::Workspace& ws) {
  const auto mode = load_comfy_setting(ws).mode;
  return mode == "installed" || mode == "adopted";
}

std::optional<std::filesystem::path> studio_model_paths_file(const workspace::Workspace& ws) {
  const auto setting = load_comfy_setting(ws);
  if (setting.studio_root.empty()) return std::nullopt;
  auto file = std::filesystem::path(setting.studio_root) / "extra_model_paths.yaml";
  // With an error code, a file that cannot be examined counts as absent instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

namespace {

struct ComfyProcessSlot {
  std::mutex mutex;
  std::optional<localai::StartedChild> child;
};

ComfyProcessSlot& comfy_slot() {
  static ComfyProcessSlot slot;
  return slot;
}

}  // namespace

std::optional<std::uint16_t> running_comfy_port() {
  auto& slot = comfy_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.child) return std::nullopt;
  if (localai::child_running(*slot.child)) return slot.child->port;
  // An ended child is still handed over for stopping before the slot is emptied.
  localai::stop_child_process(std::move(*slot.child));
  slot.child.reset();
  return std::nullopt;
}

void store_comfy_process(localai::StartedChild child) {
  auto& slot = comfy_slot();
  std::lock_guard lock(slot.mutex);
  // The old process is stopped before the new one takes its place, under the same lock.
  if (slot.child) localai::stop_child_process(std::move(*slot.child));
  slot.child = std::move(child);
}

std::optional<localai::StartedChild> take_comfy_process() {
  auto& slot = comfy_slot();
  std::lock_guard lock(slot.mutex);
  auto taken = std::move(slot.child);
  // A moved-from optional still counts as holding a value, so without this the slot would not look
  // empty.
  slot.child.reset();
  return taken;
}

void stop_comfy_process() {
  auto& slot = comfy_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.child) return;
  localai::stop_child_process(std::move(*slot.child));
  slot.child.reset();
}

std::string comfy_port(const workspace::Workspace& ws) {
  std::uint16_t port = kDefaultComfyPort;
  if (auto live = running_comfy_port()) {
    port = *live;
  } else if (auto stored = load_comfy_setting(ws).port) {
    port = *stored;
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

void emit_image_engine(AppHandle& app) { emit_event(app, events::image_engine); }

}  // namespace studio
