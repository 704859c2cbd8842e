/*
 * Builds the updater's configuration from compile-time values, copying the key and version views
 * into strings for each call.
 */
#include "shell/update_config.hpp"

#include "shell/app_context.hpp"

namespace studio {

std::string_view update_public_key() { return PELMORA_UPDATE_PUBLIC_KEY; }

platform::UpdaterConfig updater_config() {
  platform::UpdaterConfig config;
  config.public_key = std::string(update_public_key());
  config.current_version = std::string(kVersion);
  return config;
}

}  // namespace studio
