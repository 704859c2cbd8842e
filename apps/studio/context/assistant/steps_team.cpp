// The steps on the person's access in the brand.
#include "context/access.hpp"
#include "context/assistant/step_groups.hpp"

namespace studio {
namespace {

using agent::call_index;

// The access read afresh; a refresh that reports a failure fails the step with that code.
StepOutcome access_permissions(StepFrame& f) {
  BrandAccessView view = access_refresh_body(f.ctx.ws, f.ctx.secrets);
  if (view.error) return core::unexpected(ipc::ipc_error_from_code(*view.error));
  return make_result<ResultKind::Access>(AccessResult{std::move(view.brand), std::move(view.access.roles),
                                                      std::move(view.access.permissions),
                                                      std::move(view.access.human_only), view.access.level});
}

}  // namespace

std::optional<StepOutcome> team_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("access.permissions"):
      return access_permissions(f);
    default:
      return std::nullopt;
  }
}

}  // namespace studio
