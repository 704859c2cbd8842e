#pragma once
// The account view of the selected brand: the plan, the day's usage against each limit, storage,
// own model keys; cached per server, tenant and brand, refreshed after 600 seconds.

#include "commands/signin/auth.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "lib/secrets.hpp"
#include "records/account.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// The rows of the usage's limits, in name order.
std::vector<LimitRow> limit_rows(const Usage& usage);
bool storage_near_full(const Usage& usage);

// The stored view of the selected brand with its brand name and role; the empty view without one.
AccountView cached_account_view(const workspace::Workspace& ws);
// Fetches usage and entitlement, stores and returns the view; never fails (a failure keeps the
// previous figures and records its code in `error`).
AccountView entitlement_fetch(const workspace::Workspace& ws, const Secrets& secrets);

AccountView account_status(workspace::Workspace& ws, Secrets& secrets);
AccountView account_refresh(workspace::Workspace& ws, Secrets& secrets);
// The background refresh after a brand switch: logs a failure, then emits "account" (null).
void account_refresh_task(AppHandle& app);

// What a brand switch starts, without waiting: the model sync, the account refresh, then the
// access refresh. The program registers one as managed state.
class RuntimeBrandSwitchTasks final : public BrandSwitchTasks {
 public:
  explicit RuntimeBrandSwitchTasks(core::Runtime& runtime) : runtime_(runtime) {}
  void start(AppHandle& app) override;

 private:
  core::Runtime& runtime_;
};

void register_account_commands(CommandTable& t);

}  // namespace studio
