#pragma once
// The groups of tool steps the runner dispatches to. Each answers none for a tool not its own.

#include <optional>
#include <string>
#include <vector>

#include "context/common/access.hpp"
#include "context/assistant/executor.hpp"
#include "production/recipes.hpp"
#include "core/try.hpp"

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
std::optional<StepOutcome> brand_photo_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> photo_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> web_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> local_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> team_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> job_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> production_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> secretary_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> photo_fix_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> catalog_step(StepFrame& frame, const agent::ToolCall& call);
std::optional<StepOutcome> account_step(StepFrame& frame, const agent::ToolCall& call);

// The recipe of that id among the built-in and the brand's saved ones ("recipe.unknown").
core::Result<production::Recipe, CommandError> find_recipe(const workspace::Workspace& ws, std::string_view scope_key,
                                                           std::string_view recipe_id);
// A recipe's production request: the caller's notes over the recipe's, the caller's answers over
// the recipe's key by key (none without a scenario).
MakeRequest recipe_make_request(const production::Recipe& recipe, std::vector<std::string> product_ids,
                                const std::optional<std::string>& notes,
                                const std::map<std::string, std::string>& answers);

// A rendered picture for the local queue; the caption is dropped where the format takes none and
// the title is trimmed.
struct QueuedPicture {
  std::string_view project_id, network, format;
  std::string path, sha256;
  std::uint32_t width = 0, height = 0;
  std::string caption;
  std::string_view title;
  const std::vector<std::string>& account_ids;
};
StepOutcome queue_picture(StepFrame& frame, const QueuedPicture& picture);

// The opened session of the selected brand, its requests marked as the assistant's; the client's
// failure becomes the step's through `to_error`.
template <class F>
StepOutcome on_cloud(StepFrame& f, ipc::IpcError (*to_error)(pelmora::ClientErrorKind) noexcept, F&& read) {
  auto client = PELMORA_TRY(cloud_call_as_assistant(f.ctx.ws, f.ctx.secrets));
  auto answer = read(client);
  if (!answer) return core::unexpected(to_error(answer.error()));
  return std::move(*answer);
}

}  // namespace studio
