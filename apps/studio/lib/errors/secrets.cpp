/*
 * Logs a fixed code for secret store failures and answers the matching variant.
 */
#include "lib/errors/secrets.hpp"

#include "core/log.hpp"

namespace studio {

ipc::IpcError secret_store_error() noexcept {
  core::log::error("studio_lib::commands::auth", "secret store error {}", "secret.store");
  return ipc::IpcError::SecretStore;
}

}  // namespace studio
