#include "lib/error_conversions.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"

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
