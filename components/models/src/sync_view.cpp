/*
 * Answers questions about the last model sync from the view stored for the current brand, with the
 * ownership flag taken fresh from the host.
 */
#include "models/sync_view.hpp"

#include "models/settings.hpp"
#include "workspace/keys.hpp"

namespace models {

std::optional<Task> role_task(std::string_view role) noexcept {
  for (const RoleTask& r : kRoleTable)
    if (r.role == role) return r.task;
  return std::nullopt;
}

// Gives each brand its own entry, as in "model_sync:" followed by the scope key. Stored views and
// links are found only under this exact form.
std::string model_sync_key(std::string_view name, const CloudContext& context) {
  std::string key(name);
  key.push_back(':');
  key += workspace::brand_scope_key(context.origin, context.tenant_id, context.brand_id);
  return key;
}

SyncView load_model_sync_state(const Workspace& ws, RoutingHost& host) {
  auto context = host.cloud_context(ws);
  if (!context) return {};
  SyncView view = setting_or_empty<SyncView>(ws, model_sync_key("model_sync", *context));
  // The stored flag dates from the last pass, and the role may have changed since.
  view.owner = host.brand_role(ws) == "owner";
  return view;
}

bool can_share_models(const Workspace& ws, RoutingHost& host) {
  return host.cloud_context(ws).has_value() && host.brand_role(ws) == "owner";
}

std::optional<std::pair<std::string, std::string>> synced_connection_for(const Workspace& ws, RoutingHost& host,
                                                                         Task task) {
  for (const RoleRow& row : load_model_sync_state(ws, host).roles)
    if (row.task == task && row.healthy) return std::pair{row.role, row.model};
  return std::nullopt;
}

}  // namespace models
