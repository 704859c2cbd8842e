/*
 * Builds the selected brand's account view by laying fresh cloud figures over the stored ones. A
 * fetch starts from the stored view, asks for usage and then for the entitlement, and stores the
 * outcome under a key of server, tenant and brand, so that brands don't mix. Usage is required,
 * while the entitlement may be missing. The limit rows and the storage warning are both worked out
 * from the same usage record.
 */
#include "context/signin/account_view.hpp"

#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/session.hpp"
#include "core/text.hpp"
#include "lib/errors/cloud.hpp"
#include "workspace/keys.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

std::string view_key(const CloudContext& ctx) {
  return "account:" + workspace::brand_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
}

// Name and role are taken afresh from the workspace when the brand is saved there, so a rename
// shows without a new fetch. Without a readable stored view the figures stay at their defaults.
AccountView stored_view(const workspace::Workspace& ws, const CloudContext& ctx) {
  AccountView view;
  if (auto stored = workspace::get_setting<AccountView>(ws, view_key(ctx)); stored && *stored) view = std::move(**stored);
  if (auto brand = find_saved_brand(ws, ctx.brand_id)) {
    view.brand = brand->name;
    view.role = current_brand_role(ws);
  }
  return view;
}

std::uint64_t total_bytes(const Usage& u) {
  const std::uint64_t sum = u.stored_bytes + u.reserved_upload_bytes;
  return sum < u.stored_bytes ? UINT64_MAX : sum;  // saturate rather than wrap
}

}  // namespace

std::vector<LimitRow> limit_rows(const Usage& usage) {
  std::vector<LimitRow> rows;
  rows.reserve(usage.limits.size());
  constexpr std::string_view kPerDay = "_per_day";
  for (const auto& [name, limit] : usage.limits) {
    LimitRow row{name, limit, std::nullopt};
    if (name == "storage_mb") {
      const std::uint64_t bytes = total_bytes(usage);
      // Rounds up to whole megabytes: 1 byte counts as 1, and 1048577 bytes count as 2.
      row.used = bytes / 1048576 + (bytes % 1048576 != 0 ? 1 : 0);
    } else if (name.size() > kPerDay.size() && name.ends_with(kPerDay)) {
      // A limit "posts_per_day" is matched with the counter "posts". A counter missing from today
      // means 0 used, while limits of other names keep no used figure at all.
      const auto it = usage.today.find(name.substr(0, name.size() - kPerDay.size()));
      row.used = it == usage.today.end() ? 0 : it->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool storage_near_full(const Usage& usage) {
  const auto it = usage.limits.find("storage_mb");
  // A missing or zero limit never warns. With a limit of 100 the cap is 104857600 bytes, and the
  // warning starts at 94371840.
  if (it == usage.limits.end() || it->second == 0) return false;
  const double cap = static_cast<double>(it->second << 20);
  return static_cast<double>(total_bytes(usage)) >= 0.9 * cap;
}

AccountView cached_account_view(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return {};
  return stored_view(ws, *ctx);
}

AccountView entitlement_fetch(const workspace::Workspace& ws, const Secrets& secrets) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return {};
  AccountView view = stored_view(ws, *ctx);
  // Each way out after the context is known goes through here, so a failure is stored too. `at`
  // then still tells when the figures last arrived.
  const auto finish = [&](std::optional<CommandError> error) {
    if (error) view.error = std::string(ipc::ipc_error_code(*error));
    (void)workspace::set_setting(ws, view_key(*ctx), view);
    return view;
  };
  auto client = cloud_call(ws, secrets);
  if (!client) return finish(client.error());
  auto usage_answer = pelmora::send_and_read_json(*client, pelmora::HttpRequest("GET", pelmora::tenant_api_url(*client, "usage")));
  if (!usage_answer) return finish(cloud_error_to_ipc(usage_answer.error()));
  auto usage = pelmora::read_entitlement_usage(*usage_answer);
  if (!usage) return finish(CommandError(ipc::IpcError::ServerInvalidResponse));
  std::optional<Plan> plan;
  auto ent = pelmora::send_and_read_json(
      *client, pelmora::HttpRequest("GET", pelmora::marketing_api_url(*client, "billing/current-entitlement")));
  // An answer for another brand is ignored. Plan and own-keys flag then end up empty, without an
  // error.
  if (ent && pelmora::belongs_to_current_brand(*client, *ent)) {
    if (const auto it = ent->find("entitlement"); it != ent->end() && it->is_object()) plan = pelmora::read_entitlement(*it);
  }
  view.limits = limit_rows(*usage);
  view.storage_near_full = storage_near_full(*usage);
  view.own_keys_allowed.reset();
  if (plan) {
    bool byok = false;
    for (const auto& m : plan->modes) byok = byok || m == "byok";
    view.own_keys_allowed = byok;
  }
  view.usage = std::move(*usage);
  view.plan = std::move(plan);
  view.at = core::unix_now();
  view.error.reset();
  return finish(std::nullopt);
}

}  // namespace studio
