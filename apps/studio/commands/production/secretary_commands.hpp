#pragma once
// The secretary commands: the person's list with the notice and the day's briefing, adding own
// tasks and reminders, acting on an item, a refresh at once, and the next step of a page.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/studio_secrets.hpp"
#include "production/secretary.hpp"
#include "records/secretary_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::string, ipc::IpcError> secretary_add(AppHandle& app, workspace::Workspace& ws, const NewTask& task);
core::Result<void, ipc::IpcError> secretary_act(AppHandle& app, workspace::Workspace& ws, const std::string& id, Act act);
core::Result<void, ipc::IpcError> secretary_briefing_seen(workspace::Workspace& ws);
core::Result<SecretaryView, ipc::IpcError> secretary_view(workspace::Workspace& ws);
void secretary_refresh(AppHandle& app, workspace::Workspace& ws, Secrets& secrets);
// A quick look (the workspace only), so a page can ask on every opening.
core::Result<std::optional<production::NextStep>, ipc::IpcError> secretary_next(workspace::Workspace& ws, Secrets& secrets,
                                                                               const std::string& page);

void register_secretary_commands(CommandTable& t);

}  // namespace studio
