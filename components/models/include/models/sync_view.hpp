#pragma once
// The model-sync view of the selected brand as the routing and the settings page read it, the
// brand scope of the sync's settings keys, and who may share connections.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// The roles of the brand's shared model connections and the task each serves, in table order.
struct RoleTask {
  std::string_view role;
  Task task;
};
inline constexpr RoleTask kRoleTable[] = {
    {"copywriter", Task::write},     {"sales_responder", Task::write}, {"strategist", Task::plan},
    {"calendar_planner", Task::plan}, {"analyst", Task::plan},          {"reviewer", Task::plan},
    {"source_analyst", Task::vision}, {"media_director", Task::vision}};
std::optional<Task> role_task(std::string_view role) noexcept;

// name ":" SHA-256 hex of the compact JSON array [origin, tenant, brand].
std::string model_sync_key(std::string_view name, const CloudContext& context);

// The stored view of the selected brand (empty when absent, unreadable or without a context)
// with `owner` from the person's current role.
SyncView load_model_sync_state(const Workspace& ws, RoutingHost& host);
// A cloud context and the role exactly "owner".
bool can_share_models(const Workspace& ws, RoutingHost& host);
// The role and model of the first healthy role row of the task.
std::optional<std::pair<std::string, std::string>> synced_connection_for(const Workspace& ws, RoutingHost& host,
                                                                         Task task);

}  // namespace models
