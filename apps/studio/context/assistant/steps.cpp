// The step runner: the frame every step runs in (the brand's scope, the credit check of metered
// work on this PC, the assistant's mark on cloud requests), then the tool's own work, done by the
// same operations or command bodies the page uses.
#include <array>

#include "context/access.hpp"
#include "context/assistant/executor.hpp"
#include "context/work_check.hpp"

namespace studio {
namespace {

using agent::call_index;

// A list the command answered, or its "items" member.
nlohmann::json items_of(nlohmann::json reply) {
  if (reply.is_object() && reply.contains("items")) return std::move(reply["items"]);
  return reply.is_array() ? std::move(reply) : nlohmann::json::array();
}

core::Result<StepResult, CommandError> caption_step(StepContext& ctx, const agent::CaptionArgs& args) {
  const nlohmann::json request = {
      {"brand_id", ctx.cloud.brand_id}, {"network", args.network}, {"format", args.format}, {"brief", args.brief}};
  auto reply = ctx.host.call_command("generate_caption", {{"request", request}});
  if (!reply) return core::unexpected(reply.error());
  CaptionResult caption;
  caption.text = reply->value("text", "");
  if (const auto issues = reply->find("issues"); issues != reply->end()) {
    auto read = pjson::from_value<std::vector<brand::TextIssue>>(*issues);
    if (read) caption.issues = std::move(*read);
  }
  return make_result<ResultKind::Caption>(std::move(caption));
}

// A command without arguments whose reply is kept whole or as a list.
template <ResultKind K>
core::Result<StepResult, CommandError> command_step(StepContext& ctx, std::string_view command,
                                                    nlohmann::json payload = nlohmann::json::object()) {
  auto reply = ctx.host.call_command(command, std::move(payload));
  if (!reply) return core::unexpected(reply.error());
  using R = std::variant_alternative_t<static_cast<std::size_t>(K), StepResult>;
  if constexpr (std::is_same_v<R, ItemsResult>) {
    return make_result<K>(ItemsResult{items_of(std::move(*reply))});
  } else if constexpr (std::is_same_v<R, StatusResult>) {
    return make_result<K>(StatusResult{std::move(*reply)});
  } else {
    return make_result<K>(ViewResult{std::move(*reply)});
  }
}

core::Result<StepResult, CommandError> tool_step(PlanRun& run, StepContext& ctx, const agent::ToolCall& call) {
  (void)run;
  static constexpr std::array<imageai::ImageTask, 2> kPhotoTasks = {imageai::ImageTask::Cutout,
                                                                   imageai::ImageTask::Generate};
  switch (call.index()) {
    case call_index("page.fill"):
    case call_index("page.press"):
      return refusal(CommandError::AssistantPlanInvalid);
    case call_index("post.caption.generate"):
      return caption_step(ctx, std::get<call_index("post.caption.generate")>(call));
    case call_index("post.queue.list"):
      return command_step<ResultKind::Queue>(ctx, "get_queue", {{"brandId", ctx.cloud.brand_id}});
    case call_index("comfy.status"):
      return command_step<ResultKind::Comfy>(ctx, "comfy_status");
    case call_index("localai.status"):
      return command_step<ResultKind::LocalAi>(ctx, "local_ai_status");
    case call_index("setup.checklist"):
      return command_step<ResultKind::Setup>(ctx, "setup_checklist");
    case call_index("catalog.list"):
      return command_step<ResultKind::Products>(ctx, "catalog_products");
    case call_index("photo.status"):
    case call_index("photo.make"):
      // Pictures need an image engine of this program; a host without one cannot run them.
      if (!ctx.host.image_engine(kPhotoTasks)) return refusal(CommandError::AssistantToolUnavailable);
      return refusal(CommandError::AssistantToolUnavailable);
    default:
      return refusal(CommandError::AssistantToolUnavailable);
  }
}

}  // namespace

core::Result<StepResult, CommandError> run_step(PlanRun& run, StepContext& ctx, agent::ToolCall call) {
  auto scope = brand_scope_of(ctx.cloud);
  if (!scope) return core::unexpected(scope.error());
  if (const auto work = local_work_of_step(call)) {
    auto allowed = work_check(ctx.secrets, work->kind, ctx.ws, work->units);
    if (!allowed) return core::unexpected(allowed.error());
  }
  const AssistantCallScope via_assistant;
  return tool_step(run, ctx, call);
}

}  // namespace studio
