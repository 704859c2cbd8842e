#include "context/common/access.hpp"

#include "context/common/cloud_context.hpp"
#include "context/common/session.hpp"
#include "core/text.hpp"
#include "core/runtime.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/keys.hpp"
#include "workspace/settings.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

std::string access_cache_key(const workspace::Workspace& ws, const CloudContext& ctx) {
  return std::string(kAccessPrefix) +
         workspace::access_key(ctx.origin, ctx.tenant_id, read_account_setting(ws).username);
}

std::optional<AccessEntry> stored_entry(const workspace::Workspace& ws, const CloudContext& ctx) {
  auto stored = workspace::get_setting<AccessEntry>(ws, access_cache_key(ws, ctx));
  if (!stored || !*stored) return std::nullopt;
  return std::move(**stored);
}

BrandAccessView view_of(const CloudContext& ctx, const std::optional<AccessEntry>& entry) {
  BrandAccessView view;
  if (!entry) return view;
  const auto& [tenant, at] = *entry;
  view.brand = ctx.brand_id;
  const auto it = tenant.brands.find(ctx.brand_id);
  view.access = it != tenant.brands.end() ? it->second : tenant.organisation;
  view.at = at;
  return view;
}

thread_local bool assistant_calls = false;

}  // namespace

AssistantCallScope::AssistantCallScope() : before_(assistant_calls) { assistant_calls = true; }
AssistantCallScope::~AssistantCallScope() { assistant_calls = before_; }

core::Result<pelmora::CloudClient, CommandError> cloud_call(const workspace::Workspace& ws, const Secrets& secrets) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  auto token = PELMORA_TRY(read_session_token(secrets, ctx.origin));
  auto client = pelmora::open_cloud_session(core::Runtime::global(), std::move(token), ctx.origin, ctx.tenant_id,
                                            ctx.brand_id);
  if (!client) return core::unexpected(cloud_error_to_ipc(client.error()));
  if (assistant_calls) client->via = "assistant";
  return std::move(*client);
}

core::Result<pelmora::CloudClient, CommandError> cloud_call_as_assistant(const workspace::Workspace& ws,
                                                                         const Secrets& secrets) {
  auto client = cloud_call(ws, secrets);
  if (client) client->via = "assistant";
  return client;
}

BrandAccessView access_refresh_body(const workspace::Workspace& ws, const Secrets& secrets) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return {};
  const auto failed = [&](const CommandError& e) {
    BrandAccessView view = view_of(*ctx, stored_entry(ws, *ctx));
    view.error = std::string(ipc::ipc_error_code(e));
    return view;
  };
  auto client = cloud_call(ws, secrets);
  if (!client) return failed(client.error());
  pelmora::HttpRequest request("GET", pelmora::me_api_url(*client, "access"));
  request.query.emplace_back("tenant", client->tenant_id);
  auto answer = pelmora::send_and_read_json(*client, std::move(request));
  if (!answer) return failed(cloud_error_to_ipc(answer.error()));
  auto tenant = pelmora::read_tenant_access(*answer);
  if (!tenant) return failed(cloud_error_to_ipc(tenant.error()));
  AccessEntry entry{std::move(*tenant), core::unix_now()};
  // A refresh the cache did not take has failed: what the studio consults is still the old entry.
  if (auto saved = workspace::set_setting(ws, access_cache_key(ws, *ctx), entry); !saved)
    return failed(workspace_error_to_ipc(std::move(saved).error()));
  // The reply is the cache as it stands now: a refresh running beside this one may have written last.
  auto stored = stored_entry(ws, *ctx);
  return view_of(*ctx, stored ? stored : std::optional<AccessEntry>(std::move(entry)));
}

std::optional<std::vector<std::string>> current_access(const workspace::Workspace& ws, const Secrets& secrets) {
  auto ctx = current_cloud_context(ws);
  if (ctx) {
    const BrandAccessView stored = view_of(*ctx, stored_entry(ws, *ctx));
    if (stored.at && core::unix_now() - *stored.at <= 300) return stored.access.permissions;
  }
  BrandAccessView refreshed = access_refresh_body(ws, secrets);
  if (!refreshed.at) return std::nullopt;
  return std::move(refreshed.access.permissions);
}

std::optional<Access> load_brand_access(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return std::nullopt;
  auto entry = stored_entry(ws, *ctx);
  if (!entry) return std::nullopt;
  return view_of(*ctx, entry).access;
}

std::string current_brand_role(const workspace::Workspace& ws) {
  const auto access = load_brand_access(ws);
  if (!access) return {};
  switch (access->level) {
    case 0: return "viewer";
    case 1: return "editor";
    case 2: return "owner";
    default: return {};
  }
}

bool has_permission(const workspace::Workspace& ws, std::string_view permission) {
  const auto access = load_brand_access(ws);
  return access && pelmora::access_has_permission(*access, permission);
}

BrandAccessView access_view(workspace::Workspace& ws, Secrets& secrets) {
  if (auto ctx = current_cloud_context(ws)) {
    if (auto entry = stored_entry(ws, *ctx)) return view_of(*ctx, entry);
  }
  return access_refresh_body(ws, secrets);
}

}  // namespace studio
