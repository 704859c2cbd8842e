/*
 * Turns a cloud context into what the template commands work with: a cloud session, a cache scope,
 * the opened cache and the catalogue's key. Errors of the layers below become command errors here,
 * so callers can pass them on as they are. The busy set is shared between threads under its own
 * mutex: a claim enters an id and its destructor takes it out. The scenario reader at the end
 * depends on its arguments alone.
 */
#include "context/templates/template_context.hpp"

#include "context/common/cloud_context.hpp"
#include "context/common/session.hpp"
#include "core/runtime.hpp"
#include "core/try.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/template.hpp"
#include "workspace/keys.hpp"

namespace studio {
namespace {
using Ipc = ipc::IpcError;
}  // namespace

core::Result<pelmora::CloudClient, CommandError> connect_cloud_client(const CloudContext& ctx, const Secrets& secrets) {
  // Looked up by the same origin the session is opened for; without a token the function ends here
  // and no session is opened.
  auto token = PELMORA_TRY(read_session_token(secrets, ctx.origin));
  auto client =
      pelmora::open_cloud_session(core::Runtime::global(), std::move(token), ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!client) return core::unexpected(cloud_error_to_ipc(client.error()));
  return std::move(*client);
}

core::Result<tmpl::CacheScope, CommandError> brand_cache_scope(const CloudContext& ctx) {
  auto scope = tmpl::build_cache_scope(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return core::unexpected(CommandError(Ipc::BrandUnavailable));
  return std::move(*scope);
}

std::string desktop_catalog_key(const CloudContext& ctx) {
  return "desktop_catalog:" + workspace::brand_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
}

core::Result<tmpl::TemplateCache, CommandError> open_brand_template_cache(const tmpl::CacheScope& scope,
                                                                          const workspace::Workspace& ws) {
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return core::unexpected(cache_error_to_ipc(cache.error()));
  return std::move(*cache);
}

core::Result<bool, CommandError> brand_cache_head(const tmpl::CacheScope& scope, const workspace::Workspace& ws,
                                                  std::string_view template_id) {
  auto cache = PELMORA_TRY(open_brand_template_cache(scope, ws));
  auto head = tmpl::cache_head(cache, template_id);
  if (!head) return core::unexpected(cache_error_to_ipc(tmpl::cache_error(tmpl::CacheError::Kind::CacheStorage)));
  // No head, a head without a version key and one with an empty key all count as not installed.
  return head->has_value() && (*head)->version_key.has_value() && !(*head)->version_key->empty();
}

bool ProjectRenders::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

// A moved-from claim has no set and returns at once, so only the last holder frees the id. The set
// must outlive its claims, which keep a bare pointer to it.
void ProjectClaim::release() noexcept {
  if (renders_ == nullptr) return;
  std::lock_guard lock(renders_->mutex_);
  if (const auto it = renders_->ids_.find(id_); it != renders_->ids_.end()) renders_->ids_.erase(it);
  renders_ = nullptr;
}

core::Result<ProjectClaim, CommandError> claim_template_project(ProjectRenders& renders, std::string_view project_id) {
  {
    std::lock_guard lock(renders.mutex_);
    // Test and insertion are one step under the lock: of two threads claiming "p1", one gets false
    // from emplace and is refused.
    if (!renders.ids_.emplace(project_id).second) return core::unexpected(CommandError(Ipc::TemplateProjectBusy));
  }
  return ProjectClaim(std::string(project_id), renders);
}

ScenarioTemplateQuery scenario_template_query(const TemplateQuery& query,
                                              const std::map<std::string, std::string, std::less<>>& needs) {
  ScenarioTemplateQuery out;
  out.promotion = query.promotion;
  if (!query.occasion) return out;
  if (*query.occasion != kOccasionFromNeed) {
    out.occasion = *query.occasion;
    return out;
  }
  // The marker itself is not handed on: "from_need" with the need "occasion" = "nowruz" gives
  // "nowruz", and without that need no occasion.
  if (const auto it = needs.find("occasion"); it != needs.end()) out.occasion = it->second;
  return out;
}

}  // namespace studio
