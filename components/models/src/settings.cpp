/*
 * Converts workspace and client failures into the shared error type; workspace failures are also
 * logged, by code, while client ones are only mapped.
 */
#include "models/settings.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"

namespace models {

Error workspace_error(const workspace::WorkspaceError& error) {
  const Error converted = ipc::to_ipc_error(error);
  core::log::error("studio_lib::commands", "workspace error {}", ipc::ipc_error_code(converted));
  return converted;
}

Error client_error(pelmora::ClientErrorKind kind) noexcept { return ipc::ipc_error_from_code(pelmora::error_code(kind)); }

}  // namespace models
