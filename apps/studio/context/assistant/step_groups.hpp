#pragma once
// The groups of tool steps the runner dispatches to. Each answers none for a tool not its own.

#include <optional>
#include <string>
#include <vector>

#include "context/assistant/executor.hpp"

namespace studio {

// What a step works with beyond its call: the run, the context, the brand's scope and colours.
struct StepFrame {
  PlanRun& run;
  StepContext& ctx;
  tmpl::CacheScope scope;
  std::vector<std::string> colors;
};

using StepOutcome = core::Result<StepResult, CommandError>;

std::optional<StepOutcome> template_post_step(StepFrame& frame, const agent::ToolCall& call);

// A list the command answered, or its "items" member.
nlohmann::json items_of(nlohmann::json reply);

// A command whose reply is kept whole or as a list.
template <ResultKind K>
StepOutcome command_step(StepContext& ctx, std::string_view command,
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

}  // namespace studio
