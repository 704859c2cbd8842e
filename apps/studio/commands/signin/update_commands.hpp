#pragma once
// The update commands: whether a newer signed release is on the server, and installing it.

#include "context/signin/updates.hpp"
#include "lib/app_handle.hpp"

namespace studio {

class CommandTable;

core::Result<UpdateInfo, CommandError> update_check(AppHandle& app, workspace::Workspace& ws, ReleaseUpdater& updater);
core::Result<void, CommandError> update_install(workspace::Workspace& ws, ReleaseUpdater& updater);

void register_update_commands(CommandTable& t);

}  // namespace studio
