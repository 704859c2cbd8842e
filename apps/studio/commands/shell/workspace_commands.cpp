/*
 * Reads and saves the application settings, keeps the granted folders in step with them, and
 * reports the workspace's paths and the developer switch. save_settings is the main path: it loads
 * the stored settings, lets merge_settings decide which server and model addresses count, has
 * store_settings write the result, and only then widens the preview scope. The folder list is kept
 * in rows of its own, not in the settings text.
 */
#include "commands/shell/workspace_commands.hpp"

#include <cstdlib>
#include <system_error>

#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "core/asset_scope.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "core/try.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

CommandError invalid_grant() {
  core::log::warn("studio_lib::commands::media", "media error {}", "media.invalid_grant");
  return ipc::IpcError::MediaInvalidGrant;
}

// Both overloads compare the exact text, so two spellings of one folder count as two entries.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& s : list)
    if (s == item) return true;
  return false;
}
bool contains(const std::vector<AbsolutePath>& list, const std::string& item) {
  for (const auto& p : list)
    if (p.text() == item) return true;
  return false;
}

// The last component of the path, or the whole path when it has none ("/").
std::string folder_name(const std::string& path) {
  // Trailing slashes leave an empty last component, so the loop steps up past them: "/home/pics/"
  // becomes "/home/pics" and gives "pics". The root has no relative part, which ends the loop.
  fs::path p(path);
  while (!p.empty() && p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  const std::string name = p.filename().string();
  return core::utf8_lossy(name.empty() ? path : name);
}

// JSON text must be valid UTF-8 while a path may hold any bytes, so the result is for display and
// may not lead back to the same path.
std::string path_text(const fs::path& p) { return core::utf8_lossy(p.native()); }

}  // namespace

core::Result<void, CommandError> store_settings(const workspace::Workspace& ws, const Settings& settings) {
  auto current = workspace::list_allowed_folders(ws);
  if (!current) return core::unexpected(workspace_error_to_ipc(std::move(current).error()));
  // Every requested folder is an absolute path without NUL (its type says so); a new one must also
  // be an existing folder.
  for (const AbsolutePath& folder : settings.allowed_folders) {
    // A folder granted earlier is not looked up again, so one that is gone for now, such as an
    // unplugged drive, does not block saving.
    if (contains(*current, folder.text())) continue;
    std::error_code ec;
    if (!fs::is_directory(folder.path(), ec)) return core::unexpected(invalid_grant());
  }
  // With /a and /b stored and /b and /c requested, removed is /a and added is /b and /c: the whole
  // requested list is passed on, not just the new part.
  std::vector<std::string> removed;
  for (const std::string& folder : *current)
    if (!contains(settings.allowed_folders, folder)) removed.push_back(folder);
  std::vector<workspace::FolderGrant> added;
  added.reserve(settings.allowed_folders.size());
  for (const AbsolutePath& folder : settings.allowed_folders)
    added.push_back({folder.text(), folder_name(folder.text())});
  Settings stored = settings;
  // The folders live in their own rows, so a second copy in the text could come to disagree with
  // them.
  stored.allowed_folders.clear();
  auto text = pjson::try_to_text(stored);
  // The text is built before the workspace is changed, so settings that cannot be written as JSON
  // leave everything as it was.
  if (!text) return core::unexpected(ipc::IpcError(ipc::IpcError::WorkspaceData));
  if (auto done = workspace::change_allowed_folders_with_setting(ws, removed, added, kAppSettingsKey, *text); !done)
    return core::unexpected(workspace_error_to_ipc(std::move(done).error()));
  return {};
}

Settings merge_settings(bool developer, const Settings& current, const Settings& requested) {
  if (developer) return requested;
  // Starting from the request means that a field added to Settings later is taken from the page
  // unless it is put back here.
  Settings merged = requested;
  merged.llm_endpoint = current.llm_endpoint;
  merged.server_url = current.server_url;
  return merged;
}

core::Result<Settings, CommandError> get_settings(workspace::Workspace& ws) { return load_settings(ws); }

core::Result<void, CommandError> save_settings(AppHandle& app, workspace::Workspace& ws, Settings settings) {
  const std::vector<AbsolutePath> granted = settings.allowed_folders;
  auto current = PELMORA_TRY(load_settings(ws));
  if (auto stored = store_settings(ws, merge_settings(developer_mode(), current, settings)); !stored) return stored;
  // The page may then show pictures from each granted folder and everything below it.
  core::AssetScope* scope = app.state().try_get<core::AssetScope>();
  // The settings are already stored at this point, so a missing scope or a refused grant is only
  // logged and the save still succeeds.
  for (const AbsolutePath& folder : granted)
    if (scope == nullptr || !scope->grant(folder.path()))
      core::log::warn("studio_lib::commands::media", "preview scope not extended for a granted folder");
  return {};
}

nlohmann::json init_workspace(workspace::Workspace& ws) {
  nlohmann::json out = nlohmann::json::object();
  out["root"] = path_text(ws.root());
  out["db_path"] = path_text(ws.db_path());
  out["projects_dir"] = path_text(ws.projects_dir());
  out["cache_dir"] = path_text(ws.cache_dir());
  out["logs_dir"] = path_text(ws.logs_dir());
  return out;
}

nlohmann::json studio_mode() { return nlohmann::json{{"developer", developer_mode()}}; }

void register_workspace_commands(CommandTable& t) {
  t.task("get_settings", &get_settings, state<workspace::Workspace>("workspace"));
  t.task("save_settings", &save_settings, app("app"), state<workspace::Workspace>("workspace"),
         arg<Settings>("settings", bad_path(ipc::IpcError::MediaInvalidGrant)));
  t.task("init_workspace", &init_workspace, state<workspace::Workspace>("workspace"));
  t.task("studio_mode", &studio_mode);
}

}  // namespace studio
