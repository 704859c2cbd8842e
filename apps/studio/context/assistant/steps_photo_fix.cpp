// The steps on fixing a made photo: what was learned from judged fixes, a fix explained, and a
// fix kept as a proposal the person opens in the photo studio. No step repaints a picture.
#include "context/assistant/step_groups.hpp"
#include "context/brand/fix_memory_switch.hpp"
#include "context/photo/photo_fix.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "models/host.hpp"
#include "workspace/fix_memory.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using agent::call_index;

constexpr std::uint32_t kFixMemoryListed = 50;

StepOutcome fix_memory(StepFrame& f) {
  auto listed = workspace::list_fix_memory(f.ctx.ws, f.scope.scope_key, kFixMemoryListed);
  if (!listed) return core::unexpected(workspace_error_to_ipc(std::move(listed).error()));
  const auto stored = workspace::get_setting<FixSyncSetting>(f.ctx.ws, kFixMemorySwitchKey);
  const bool sync_on = !stored || !*stored || (*stored)->on;
  return make_result<ResultKind::FixMemory>(FixMemoryResult{pjson::to_value(*listed), sync_on});
}

// The request of both fix steps; the marks must read as marks before anything is asked. Consent
// to sending the photo is never given by a step.
core::Result<FixRequest, CommandError> fix_request_of(const agent::FixPlanArgs& a) {
  auto marks = pjson::from_value<std::vector<media::Mark>>(a.marks.items);
  if (!marks) return refusal(CommandError::PhotoRemakeInvalid);
  FixRequest request;
  request.session_id = a.session_id;
  request.attempt = a.attempt;
  request.marks = std::move(*marks);
  for (const auto& answer : a.answers) request.answers.push_back({answer.question, answer.answer});
  request.note = a.note.value_or("");
  return request;
}

StepOutcome photo_fix(StepFrame& f, const agent::FixPlanArgs& a, bool keep_as_proposal) {
  auto request = PELMORA_TRY(fix_request_of(a));
  auto* routing = f.ctx.host.routing();
  if (!routing) return refusal(CommandError::AssistantToolUnavailable);
  static const NoImageEngines kNoChoice;
  const ImageEngines* engines = f.ctx.host.image_engines();
  const FixServices services{f.ctx.ws, f.ctx.secrets, *routing, engines ? *engines : kNoChoice};
  auto plan = PELMORA_TRY(keep_as_proposal ? propose_photo_fix(std::move(request), services) : plan_photo_fix(request, services));
  return make_result<ResultKind::PhotoFix>(PhotoFixResult{pjson::to_value(plan)});
}

}  // namespace

std::optional<StepOutcome> photo_fix_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("photo.fix.memory"):
      return fix_memory(f);
    case call_index("photo.fix.plan"):
      return photo_fix(f, get<call_index("photo.fix.plan")>(call), false);
    case call_index("photo.fix.propose"):
      return photo_fix(f, get<call_index("photo.fix.propose")>(call), true);
    default:
      return std::nullopt;
  }
}

}  // namespace studio
