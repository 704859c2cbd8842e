#pragma once
// The team's commands: the person's access on the selected brand, read and refreshed.

#include "context/access.hpp"
#include "lib/app_handle.hpp"
#include "lib/secrets.hpp"
#include "records/account.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

BrandAccessView access_refresh(workspace::Workspace& ws, Secrets& secrets);
// The background refresh after a brand switch: logs a failure, then emits "access" (null).
void access_refresh_task(AppHandle& app);

void register_team_commands(CommandTable& t);

}  // namespace studio
