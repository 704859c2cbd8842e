#pragma once
// The account commands: the account view of the selected brand, from the cache while it is
// fresh, and refreshed.

#include "context/signin/account_view.hpp"
#include "lib/app_handle.hpp"
#include "lib/studio_secrets.hpp"
#include "records/account_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

AccountView account_status(workspace::Workspace& ws, Secrets& secrets);
AccountView account_refresh(workspace::Workspace& ws, Secrets& secrets);
// The background refresh after a brand switch: logs a failure, then emits "account" (null).
void account_refresh_task(AppHandle& app);

void register_account_commands(CommandTable& t);

}  // namespace studio
