/*
 * Maps cloud client error kinds to command errors through their code text, with two collaboration
 * kinds caught before the shared look-up and nothing logged.
 */
#include "lib/errors/cloud.hpp"



namespace studio {

ipc::IpcError cloud_error_to_ipc(pelmora::ClientErrorKind kind) noexcept {
  return ipc::ipc_error_from_code(pelmora::error_code(kind));
}

ipc::IpcError collab_error_to_ipc(pelmora::ClientErrorKind kind) noexcept {
  if (kind == pelmora::ClientErrorKind::ContentRejected) return ipc::IpcError::CollabRefused;
  if (kind == pelmora::ClientErrorKind::ConnectionGone) return ipc::IpcError::CollabChanged;
  return cloud_error_to_ipc(kind);
}

}  // namespace studio
