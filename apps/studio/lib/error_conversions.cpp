#include "lib/error_conversions.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {

ipc::IpcError workspace_error_to_ipc(workspace::WorkspaceError error) {
  const ipc::IpcError converted = ipc::to_ipc_error(error);
  core::log::error("studio_lib::commands", "workspace error {}", ipc::ipc_error_code(converted));
  return converted;
}

}  // namespace studio

namespace studio {

ipc::IpcError client_kind_to_ipc_error(pelmora::ClientErrorKind kind) noexcept {
  return ipc::ipc_error_from_code(pelmora::error_code(kind));
}

ipc::IpcError collab_kind_to_ipc_error(pelmora::ClientErrorKind kind) noexcept {
  if (kind == pelmora::ClientErrorKind::ContentRejected) return ipc::IpcError::CollabRefused;
  if (kind == pelmora::ClientErrorKind::ConnectionGone) return ipc::IpcError::CollabChanged;
  return client_kind_to_ipc_error(kind);
}

ipc::IpcError secret_store_error() noexcept {
  core::log::error("studio_lib::commands::auth", "secret store error {}", "secret.store");
  return ipc::IpcError::SecretStore;
}

}  // namespace studio

namespace studio {

ipc::IpcError media_error_to_ipc(const media::MediaError& error) {
  const std::string_view code = error.code();
  core::log::warn("studio_lib::commands::media", "operation error {}", code);
  return ipc::ipc_error_from_code(code);
}

core::Result<std::filesystem::path, ipc::IpcError> resolve_granted_path(const workspace::Workspace& ws,
                                                                        std::string_view folder) {
  auto allowed = workspace::is_folder_allowed(ws, folder);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  if (!*allowed) return core::unexpected(ipc::IpcError(ipc::IpcError::FolderNotGranted));
  const std::filesystem::path path(folder);
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_directory(path, ec))
    return core::unexpected(media_error_to_ipc(media::MediaError::invalid_grant()));
  return path;
}

}  // namespace studio
