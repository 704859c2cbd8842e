/*
 * Changes which ComfyUI the studio uses by rewriting one stored `ComfySetting` and answering with
 * a view of the result. The commands that take an `AppHandle` run their work through `emitting`,
 * while the assistant's `adopt_or_find_comfy` uses the same adoption step without that event.
 * Steps that switch or drop the chosen folder first stop the studio's process, then save the
 * setting, then build the view, so the view follows what was stored. A failed save is therefore
 * refused after the process has already stopped.
 */
#include "context/localai/comfy_choice.hpp"

#include <system_error>

#include "context/localai/comfy_mcp.hpp"
#include "context/localai/comfy_setting.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/managed_state.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

constexpr int kDetectDepth = 4;

std::string trimmed(const std::string& text) { return std::string(core::trim_white_space(text)); }

// A path's components without the empty one a trailing separator leaves.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p)
    if (!part.empty()) out.push_back(part.string());
  return out;
}

// Comparing components makes `/a/b` and `/a/b/` equal, which plain path equality does not.
bool same_path(const fs::path& a, const fs::path& b) { return a == b || components(a) == components(b); }

// Compares whole components, so `/data/studio2` is not inside `/data/studio`. A path counts as
// inside itself and an empty root contains everything, so the caller must exclude both cases.
bool lies_inside(const fs::path& p, const fs::path& root) {
  const auto inner = components(p);
  const auto outer = components(root);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// The build folder of a ComfyUI folder: its parent's parent; none for a path with fewer levels.
std::optional<fs::path> build_folder(const fs::path& comfy_dir) {
  // For `/s/build/app/ComfyUI` the parent is `/s/build/app` and the result `/s/build`. For
  // `/ComfyUI` the parent is `/`, whose own parent is `/` again, so there is none.
  const fs::path parent = comfy_dir.parent_path();
  if (parent.empty() || parent == comfy_dir) return std::nullopt;
  const fs::path build = parent.parent_path();
  if (build.empty() || build == parent) return std::nullopt;
  return build;
}

// Relative text, a file and a file system error all give none.
std::optional<fs::path> existing_folder(const std::string& text) {
  const fs::path folder(trimmed(text));
  std::error_code ec;
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

// Takes the studio's process out of the slot and stops it; whether there was one.
bool stop_our_comfy() {
  auto child = take_comfy_process();
  if (!child) return false;
  localai::stop_child_process(std::move(*child));
  return true;
}

// The MCP server install is withdrawn when the setting records one.
void withdraw_mcp(const workspace::Workspace& ws) {
  // Must run while the setting still records the install: once `mcp` and `mcp_port` are cleared,
  // this does nothing.
  const ComfySetting setting = load_comfy_setting(ws);
  if (setting.mcp || setting.mcp_port) remove_comfy_mcp_install(ws);
}

// Runs a command's work and tells the page the engine may have changed, whatever the outcome.
template <class Work>
auto emitting(AppHandle& app, Work&& work) {
  // The event is sent for refusals too, because a refused command may already have stopped the
  // process.
  auto result = work();
  emit_image_engine(app);
  return result;
}

}  // namespace

// The ports are probed once, before the folder walk, and the answers are then compared with each
// installation, so more installations cost no more requests.
std::vector<ComfyCandidate> detect_comfy_candidates(const fs::path& folder) {
  std::vector<nlohmann::json> answers;
  for (std::uint16_t port : comfy_probe_ports())
    if (auto stats = own_comfy_system_stats(port)) answers.push_back(std::move(*stats));
  std::vector<ComfyCandidate> out;
  for (const auto& install : imageai::detect_comfy_installs(folder, kDetectDepth)) {
    ComfyCandidate c;
    c.layout = comfy_layout_name(install.layout);
    c.comfy_dir = install.comfy_dir.string();
    c.version = install.version;
    c.python = install.python.has_value();
    c.mapped_folders = install.extra_model_paths.has_value();
    const auto models = imageai::scan_comfy_models(install);
    // `models` counts every model found, `catalog` lists only those with a catalogue value: five
    // models of which two have one give 5 and a list of two.
    c.models = models.size();
    for (const auto& m : models)
      if (m.catalog) c.catalog.push_back(*m.catalog);
    c.running = std::any_of(answers.begin(), answers.end(),
                            [&](const nlohmann::json& a) { return imageai::comfy_dir_from_stats(a, install.comfy_dir); });
    out.push_back(std::move(c));
  }
  return out;
}

// The folder is resolved before anything is stopped or saved, so a wrong path is refused and
// leaves the current choice as it was.
core::Result<ComfyView, CommandError> adopt_comfy(const workspace::Workspace& ws, const std::string& comfy_dir) {
  const auto install = imageai::find_comfy_install(fs::path(trimmed(comfy_dir)));
  if (!install) return refusal(Ipc::ComfyNotFound);
  stop_our_comfy();
  withdraw_mcp(ws);
  // Loaded after the withdrawal, so that a change it makes to the stored setting is not
  // overwritten from an older copy.
  ComfySetting setting = load_comfy_setting(ws);
  setting.mode = "adopted";
  setting.comfy_dir = install->comfy_dir.string();
  // The port belongs to the former choice; left in place, it would be the first one
  // `find_running_comfy` probes.
  setting.port.reset();
  setting.previous_dir.clear();
  setting.mcp = false;
  setting.mcp_port.reset();
  if (auto saved = save_comfy_setting(ws, setting); !saved) return refusal(saved.error());
  ComfyView view = comfy_view(ws);
  if (!view.port) return view;
  // The view found a port for the new folder, so it is remembered. The setting is read afresh for
  // this second save; when none can be read, the first view is returned.
  auto stored = workspace::get_setting<ComfySetting>(ws, kComfySettingKey);
  if (!stored || !*stored) return view;
  ComfySetting again = std::move(**stored);
  again.port = view.port;
  if (auto saved = save_comfy_setting(ws, again); !saved) return refusal(saved.error());
  return comfy_view(ws);
}

core::Result<ComfyView, CommandError> start_comfy_and_view(const workspace::Workspace& ws) {
  // Any state other than "stopped" returns the view without starting a second ComfyUI.
  if (comfy_view(ws).running == "stopped") {
    if (auto started = start_comfy(ws); !started) return refusal(started.error());
  }
  return comfy_view(ws);
}

core::Result<AdoptOrFound, CommandError> adopt_or_find_comfy(const workspace::Workspace& ws, const std::string& comfy_dir,
                                                             const std::string& folder) {
  const auto adopt = [&](const std::string& dir) -> core::Result<AdoptOrFound, CommandError> {
    auto view = adopt_comfy(ws, dir);
    if (!view) return refusal(view.error());
    AdoptOrFound out;
    out.adopted = std::move(*view);
    return out;
  };
  // A given folder wins over the search, and its refusal is final: `folder` is not tried
  // afterwards.
  if (!trimmed(comfy_dir).empty()) return adopt(comfy_dir);
  const auto root = existing_folder(folder);
  if (!root) return refusal(Ipc::ComfyNotFound);
  auto found = detect_comfy_candidates(*root);
  if (found.empty()) return refusal(Ipc::ComfyNotFound);
  // A single hit is adopted. With two, both go back in `found`, `adopted` stays unset, and nothing
  // is stopped or saved.
  if (found.size() == 1) return adopt(found.front().comfy_dir);
  AdoptOrFound out;
  out.found = std::move(found);
  return out;
}

ComfyView comfy_status(const workspace::Workspace& ws) { return comfy_view(ws); }

core::Result<ComfyView, CommandError> comfy_start(AppHandle& app, const workspace::Workspace& ws) {
  return emitting(app, [&] { return start_comfy_and_view(ws); });
}

core::Result<ComfyView, CommandError> comfy_stop(AppHandle& app, const workspace::Workspace& ws) {
  return emitting(app, [&]() -> core::Result<ComfyView, CommandError> {
    // Only the studio's own process is ever stopped.
    if (!stop_our_comfy()) return refusal(Ipc::ComfyNotOurs);
    return comfy_view(ws);
  });
}

core::Result<ComfyView, CommandError> comfy_adopt(AppHandle& app, const workspace::Workspace& ws, const std::string& comfy_dir) {
  return emitting(app, [&] { return adopt_comfy(ws, comfy_dir); });
}

core::Result<std::vector<ComfyCandidate>, CommandError> comfy_detect(const std::string& folder) {
  const auto root = existing_folder(folder);
  if (!root) return refusal(Ipc::ComfyNotFound);
  auto found = detect_comfy_candidates(*root);
  // Finding nothing is a refusal, so a successful answer holds at least one candidate.
  if (found.empty()) return refusal(Ipc::ComfyNotFound);
  return found;
}

core::Result<ComfyView, CommandError> comfy_forget(AppHandle& app, const workspace::Workspace& ws) {
  return emitting(app, [&]() -> core::Result<ComfyView, CommandError> {
    stop_our_comfy();
    withdraw_mcp(ws);
    // A fresh setting drops the choice, the port and the MCP fields together. Only `studio_root`
    // is carried over, which `comfy_previous_remove` needs to check what it may delete.
    ComfySetting kept;
    kept.studio_root = load_comfy_setting(ws).studio_root;
    if (auto saved = save_comfy_setting(ws, kept); !saved) return refusal(saved.error());
    return comfy_view(ws);
  });
}

core::Result<ComfyView, CommandError> comfy_previous_remove(AppHandle& app, const workspace::Workspace& ws) {
  return emitting(app, [&]() -> core::Result<ComfyView, CommandError> {
    auto stored = workspace::get_setting<ComfySetting>(ws, kComfySettingKey);
    if (!stored || !*stored) return refusal(Ipc::ComfyNoPrevious);
    ComfySetting setting = std::move(**stored);
    if (setting.mode != "installed" || setting.previous_dir.empty()) return refusal(Ipc::ComfyNoPrevious);
    const auto old = build_folder(fs::path(setting.previous_dir));
    const auto current = build_folder(fs::path(setting.comfy_dir));
    // An empty root has no components, so `lies_inside` would accept every path; the test for an
    // empty `studio_root` below prevents that.
    const fs::path root(setting.studio_root);
    std::error_code ec;
    // Only a build folder of the studio's own, never the one in use nor the studio's folder itself.
    if (old && !setting.studio_root.empty() && lies_inside(*old, root) && !same_path(*old, root) &&
        !(current && components(*old) == components(*current)) && fs::is_directory(*old, ec)) {
      fs::remove_all(*old, ec);
      // Returning before the record is cleared keeps `previous_dir`, so the command can be
      // repeated after a failed deletion.
      if (ec) {
        core::log::warn("studio_lib::commands::comfy", "the kept ComfyUI build could not be deleted: {}", ec.message());
        return refusal(Ipc::WorkspaceIo);
      }
    }
    // Also reached when the folder was already gone, so a stale record is still cleared.
    setting.previous_dir.clear();
    if (auto saved = save_comfy_setting(ws, setting); !saved) return refusal(saved.error());
    return comfy_view(ws);
  });
}

core::Result<ComfyView, CommandError> comfy_previous_restore(AppHandle& app, const workspace::Workspace& ws) {
  return emitting(app, [&]() -> core::Result<ComfyView, CommandError> {
    ComfySetting setting = load_comfy_setting(ws);
    if (setting.mode != "installed" || setting.previous_dir.empty()) return refusal(Ipc::ComfyNoPrevious);
    // Checked before the stop, so a kept build that has vanished leaves the current one running.
    if (!imageai::find_comfy_install(fs::path(setting.previous_dir))) return refusal(Ipc::ComfyNoPrevious);
    stop_comfy_process();
    // Swapping keeps the replaced build, so a second restore goes back: A in use with B kept
    // becomes B in use with A kept.
    std::swap(setting.comfy_dir, setting.previous_dir);
    setting.port.reset();
    if (auto saved = save_comfy_setting(ws, setting); !saved) return refusal(saved.error());
    // Runs after the save, when the stored setting already names the restored build.
    repoint_comfy_mcp(ws);
    return comfy_view(ws);
  });
}

}  // namespace studio
