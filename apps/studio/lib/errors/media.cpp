/*
 * Converts media errors and decides whether a folder text may be used, first against the
 * workspace's allowed folders and then against the disk.
 */
#include "lib/errors/media.hpp"

#include "core/log.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {

ipc::IpcError media_error_to_ipc(const media::MediaError& error) {
  const std::string_view code = error.code();
  core::log::warn("studio_lib::commands::media", "operation error {}", code);
  return ipc::ipc_error_from_code(code);
}

bool is_grantable_folder(std::string_view folder) {
  const std::filesystem::path path(folder);
  // Passed so that a failed disk query gives false instead of throwing; its value is not read.
  std::error_code ec;
  return path.is_absolute() && std::filesystem::is_directory(path, ec);
}

core::Result<std::filesystem::path, ipc::IpcError> resolve_granted_path(const workspace::Workspace& ws,
                                                                        std::string_view folder) {
  auto allowed = workspace::is_folder_allowed(ws, folder);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  if (!*allowed) return core::unexpected(ipc::IpcError(ipc::IpcError::FolderNotGranted));
  // Comes after the grant check, so a folder that is not granted gets FolderNotGranted whether or
  // not it exists.
  if (!is_grantable_folder(folder)) return core::unexpected(media_error_to_ipc(media::MediaError::invalid_grant()));
  return std::filesystem::path(folder);
}

}  // namespace studio
