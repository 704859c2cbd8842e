#pragma once
// The account view of the selected brand: the plan, the day's usage against each limit, storage,
// own model keys; cached per server, tenant and brand, refreshed after 600 seconds.

#include "core/result.hpp"
#include "lib/studio_secrets.hpp"
#include "records/account_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The rows of the usage's limits, in name order.
std::vector<LimitRow> limit_rows(const Usage& usage);
bool storage_near_full(const Usage& usage);

// The stored view of the selected brand with its brand name and role; the empty view without one.
AccountView cached_account_view(const workspace::Workspace& ws);
// Fetches usage and entitlement, stores and returns the view; never fails (a failure keeps the
// previous figures and records its code in `error`).
AccountView entitlement_fetch(const workspace::Workspace& ws, const Secrets& secrets);

}  // namespace studio
