/*
 * Connects the model routing to the studio's own functions. Each method passes its arguments to
 * one studio function and hands back the answer, so the class holds no state and adds no rules of
 * its own. Only the cloud context is rebuilt, from the studio's type into the routing's.
 */
#include "context/models/routing_host.hpp"

#include "context/common/session.hpp"
#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/model_endpoint.hpp"
#include "context/localai/gpu_sharing.hpp"
#include "context/common/usage_tally.hpp"
#include "context/common/work_check.hpp"
#include "core/try.hpp"

namespace studio {

models::Result<models::CloudContext> StudioRoutingHost::cloud_context(const models::Workspace& ws) {
  // A failure returns from here with its error, so the fields below are moved only out of a
  // context that was really obtained.
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  return models::CloudContext{std::move(ctx.server), std::move(ctx.origin), std::move(ctx.tenant_id),
                              std::move(ctx.brand_id)};
}

models::Result<std::string> StudioRoutingHost::session_token(const models::Secrets& secrets, std::string_view origin) {
  return read_session_token(secrets, origin);
}

std::string StudioRoutingHost::brand_role(const models::Workspace& ws) { return current_brand_role(ws); }

models::Result<std::string> StudioRoutingHost::llm_endpoint(const models::Workspace& ws) { return llm_endpoint_setting(ws); }

void StudioRoutingHost::count_local_llm_call(const models::Workspace& ws) { count_llm_use(ws); }

models::Result<void> StudioRoutingHost::work_check(const models::Secrets& secrets, std::string_view kind,
                                                   std::uint32_t units, const models::Workspace& ws) {
  // The qualifier is required: an unqualified work_check would find this member instead of the
  // free function. The workspace and units also change places in the call.
  return studio::work_check(secrets, kind, ws, units);
}

std::optional<std::string> StudioRoutingHost::freed_text_model() { return switched_model_id(); }

bool StudioRoutingHost::image_work_recent() { return recent_image_work(); }

}  // namespace studio
