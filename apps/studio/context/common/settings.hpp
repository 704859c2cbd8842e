#pragma once
// The application settings ("app_settings") as the areas read them, and the developer switch.

#include <string>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The stored record with the active granted folders (oldest first), or the defaults when nothing
// is stored. A stored value that does not read is "workspace.data".
core::Result<Settings, CommandError> load_settings(const workspace::Workspace& ws);
// The server address alone, as stored (the default when nothing is stored), read without the
// granted folders; the same errors as load_settings.
core::Result<std::string, CommandError> load_server_url(const workspace::Workspace& ws);
// PELMORA_STUDIO_DEVELOPER is exactly "1", read on each call.
bool developer_mode();

}  // namespace studio
