/*
 * Grants folders and lists their pictures for the page. A grant is checked, stored in the
 * workspace and then added to the preview scope, and a later listing is matched against those
 * stored grants. Here only granting widens the preview scope; listing just reads.
 */
#include "commands/media.hpp"

#include <system_error>

#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/error_conversions.hpp"
#include "lib/managed_state.hpp"
#include "platform/asset_scope.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
constexpr std::string_view kTarget = "studio_lib::commands::media";

}  // namespace

void extend_preview_scope(AppHandle& app, const std::filesystem::path& folder) {
  // A missing scope in the managed state and a refused grant end in the same warning. Nothing is
  // returned, so callers carry on either way.
  auto* scope = app.state().try_get<platform::AssetScope>();
  if (scope == nullptr || !scope->grant(folder)) core::log::warn(kTarget, "preview scope not extended for a granted folder");
}

core::Result<void, CommandError> add_allowed_folder(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& path,
                                                    const std::string& name) {
  std::error_code ec;
  // The absolute check runs first, so a relative path never reaches the disk. The error_code keeps
  // a failed lookup from throwing; it counts as not a directory.
  if (!path.path().is_absolute() || !std::filesystem::is_directory(path.path(), ec))
    return core::unexpected(media_error_to_ipc(media::MediaError::invalid_grant()));
  // Stored first: if the insert fails, the command ends before the page is given sight of the
  // folder.
  if (auto inserted = workspace::insert_allowed_folder(ws, path.text(), name); !inserted)
    return core::unexpected(workspace_error_to_ipc(std::move(inserted).error()));
  extend_preview_scope(app, path.path());
  return {};
}

core::Result<media::FolderFileList, CommandError> list_folder_images(workspace::Workspace& ws, const AbsolutePath& folder) {
  auto path = resolve_granted_path(ws, folder.text());
  // This error is already a command error and passes through unchanged, while the workspace and
  // media errors below need converting.
  if (!path) return core::unexpected(path.error());
  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  auto granted = media::grant_folder(*path, *allowed);
  if (!granted) return core::unexpected(media_error_to_ipc(granted.error()));
  // The result is the scan's own list, capped by the limit of 1000 passed here.
  auto listed = media::scan_folder_pictures(*granted, kListedFolderPictures);
  if (!listed) return core::unexpected(media_error_to_ipc(listed.error()));
  return std::move(*listed);
}

void register_media_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("add_allowed_folder", &add_allowed_folder, app("app"), ws,
         arg<AbsolutePath>("path", bad_path(Ipc::MediaInvalidGrant)), arg<std::string>("name"));
  t.task("list_folder_images", &list_folder_images, ws, arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)));
}

}  // namespace studio
