#pragma once
// The updater configuration of the desktop program: the compiled-in public key that verifies
// releases, and the running version. No update address is configured here: the update commands
// name it on every check.

#include <string_view>

#include "platform/updater.hpp"

namespace studio {

// The Base64 text of the minisign public key file (152 characters).
std::string_view update_public_key();

platform::UpdaterConfig updater_config();

}  // namespace studio
