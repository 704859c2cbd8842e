#pragma once
// The program's version text and the address of the release manifest it updates from.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"

namespace studio {

// origin + "/downloads/studio/latest.json".
core::Result<std::string, CommandError> update_manifest_url(std::string_view server);
std::string app_version_text(AppHandle& app);

}  // namespace studio
