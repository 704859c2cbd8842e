#include "context/common/cloud_context.hpp"

#include "context/common/settings.hpp"
#include "context/common/signed_in.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "pelmora/client.hpp"
#include "pelmora/url.hpp"
#include "template/cache.hpp"
#include "workspace/keys.hpp"
#include "workspace/personal_scope.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {

namespace {

using Ipc = ipc::IpcError;

}  // namespace

core::Result<CloudContext, CommandError> current_cloud_context(const workspace::Workspace& ws) {
  auto server = PELMORA_TRY(load_server_url(ws));
  auto origin = pelmora::parse_server_origin(server);
  if (!origin) return core::unexpected(CommandError(Ipc::ServerInvalidOrigin));
  auto selected = workspace::read_selected_brand(ws);
  if (!selected) return core::unexpected(workspace_error_to_ipc(std::move(selected).error()));
  if (!*selected) return core::unexpected(CommandError(Ipc::BrandUnavailable));
  return CloudContext{std::move(server), std::move(*origin), std::move((*selected)->tenant_id),
                      std::move((*selected)->brand_id)};
}

std::optional<std::string> build_scope_key(std::string_view origin, std::string_view tenant_id,
                                           std::string_view brand_id) {
  auto scope = tmpl::build_cache_scope(origin, tenant_id, brand_id);
  if (!scope) return std::nullopt;
  return std::move(scope->scope_key);
}

core::Result<std::string, CommandError> current_brand_scope(const workspace::Workspace& ws) {
  auto context = PELMORA_TRY(current_cloud_context(ws));
  auto key = build_scope_key(context.origin, context.tenant_id, context.brand_id);
  if (!key) return core::unexpected(CommandError(Ipc::BrandUnavailable));
  return std::move(*key);
}

core::Result<std::string, CommandError> personal_scope_key(const workspace::Workspace& ws) {
  auto brand_key = current_brand_scope(ws);
  if (!brand_key) return brand_key;
  const auto user = signed_in_account(ws);
  if (!user) return brand_key;
  std::string personal = workspace::personal_scope_key(*brand_key, *user);
  const std::string marker = "personal_owner:" + *brand_key;
  if (auto stored = workspace::get_setting_text(ws, marker); stored && *stored) return personal;
  if (!workspace::migrate_personal_scope(ws, *brand_key, personal)) return personal;
  (void)workspace::set_setting(ws, marker, *user);
  return personal;
}

core::Result<std::string, CommandError> session_key(const workspace::Workspace& ws) {
  auto context = PELMORA_TRY(current_cloud_context(ws));
  return context.origin + "/" + context.tenant_id + "/" + context.brand_id;
}

}  // namespace studio
