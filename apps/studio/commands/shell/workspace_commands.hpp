#pragma once
// The application settings ("app_settings") with the granted folders, and the workspace commands:
// get_settings, save_settings, init_workspace, studio_mode.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "context/common/settings.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// Validates the new folders ("media.invalid_grant" for one that is not an existing absolute
// folder; nothing changed), then changes the folder rows and writes "app_settings" (with an empty
// folder list) in one transaction.
core::Result<void, CommandError> store_settings(const workspace::Workspace& ws, const Settings& settings);
// Without the developer switch the stored server and model addresses are kept.
Settings merge_settings(bool developer, const Settings& current, const Settings& requested);

core::Result<Settings, CommandError> get_settings(workspace::Workspace& ws);
core::Result<void, CommandError> save_settings(AppHandle& app, workspace::Workspace& ws, Settings settings);
nlohmann::json init_workspace(workspace::Workspace& ws);
nlohmann::json studio_mode();

void register_workspace_commands(CommandTable& t);

}  // namespace studio
