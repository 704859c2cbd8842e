/*
 * Offers the studio's tools over MCP and carries out a call as a plan of one step. A call maps the
 * MCP name back to its dotted name, takes the brand out of the arguments and validates the plan,
 * then holds the brand override while context, scope and run are worked out. An unknown tool or
 * arguments that fail validation become JSON-RPC errors; later failures, and a brand that cannot
 * be resolved, become tool results flagged as errors.
 */
#include <algorithm>

#include "agent/registry/permissions.hpp"
#include "agent/registry/tools.hpp"
#include "console_app.hpp"
#include "context/common/access.hpp"
#include "context/assistant/executor.hpp"
#include "context/assistant/plan_runs.hpp"
#include "context/common/cloud_context.hpp"
#include "core/text.hpp"
#include "json/value.hpp"
#include "mcp_host.hpp"
#include "ondrix.hpp"
#include "records/signin.hpp"
#include "workspace/settings.hpp"

namespace ondrix {

namespace {

using json = nlohmann::json;

constexpr std::string_view kBrandDescription =
    "Optional: the id or exact name of one of the person's brands (see studio://brands). The person's permissions on "
    "THAT brand decide what runs. Default: the brand selected in the studio.";

ipc::IpcError brand_unavailable() { return ipc::IpcError::BrandUnavailable; }

// Clears the brand override when the call ends, whatever its outcome.
class OverrideGuard {
 public:
  // The override is state of the workspace, not of this object. The destructor clears it and does
  // not restore an earlier one, so guards must not be nested on one workspace.
  OverrideGuard(const workspace::Workspace& ws, std::optional<workspace::SelectedBrand> brand) : ws_(ws) {
    workspace::set_brand_override(ws_, std::move(brand));
  }
  ~OverrideGuard() { workspace::set_brand_override(ws_, std::nullopt); }
  OverrideGuard(const OverrideGuard&) = delete;
  OverrideGuard& operator=(const OverrideGuard&) = delete;

 private:
  const workspace::Workspace& ws_;
};

}  // namespace

std::string mcp_tool_name(std::string_view dotted) {
  std::string name(dotted);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

json tool_input_schema(json schema) {
  if (schema.is_object()) {
    const auto it = schema.find("properties");
    // Only a schema with a "properties" object gets the brand. "required" is left alone, which
    // keeps the argument optional.
    if (it != schema.end() && it->is_object()) (*it)["brand"] = json{{"description", kBrandDescription}, {"type", "string"}};
  }
  return schema;
}

json tool_entries(const std::optional<std::vector<std::string>>& permissions) {
  json tools = json::array();
  for (const agent::ToolDef& row : agent::kToolTable) {
    if (!row.offered_over_mcp || !agent::tool_allowed(row.name, permissions)) continue;
    const bool read = row.kind == agent::ToolKind::Read;
    // Model calls and web reads are the kinds marked as open world; the read-only and idempotent
    // hints both follow the Read kind alone.
    const bool open_world = row.kind == agent::ToolKind::ModelCall || row.kind == agent::ToolKind::WebRead;
    tools.push_back(json{
        {"annotations",
         {{"destructiveHint", false},
          {"idempotentHint", read},
          {"openWorldHint", open_world},
          {"readOnlyHint", read},
          {"title", row.title_fa}}},
        {"description", row.description_fa},
        {"inputSchema", tool_input_schema(row.schema())},
        {"name", mcp_tool_name(row.name)},
        {"title", row.title_fa},
    });
  }
  return tools;
}

json list_tools(const Server& server) { return tool_entries(studio::current_access(server.ws, server.secrets)); }

std::optional<std::string_view> offered_tool(std::string_view mcp_name) {
  for (const agent::ToolDef& row : agent::kToolTable) {
    // Swapping "." for "_" keeps the length, so names of another size are skipped without building
    // a string. Permissions play no part here; the run gets them through its access callback.
    if (!row.offered_over_mcp || row.name.size() != mcp_name.size()) continue;
    if (mcp_tool_name(row.name) == mcp_name) return row.name;
  }
  return std::nullopt;
}

core::Result<BrandChoice, ipc::IpcError> choose_brand(const workspace::Workspace& ws, const json& brand) {
  if (!brand.is_string()) return core::unexpected(brand_unavailable());
  const std::string_view wanted = core::trim_white_space(brand.get_ref<const std::string&>());
  if (wanted.empty()) return core::unexpected(brand_unavailable());
  auto stored = workspace::get_setting<std::vector<studio::Brand>>(ws, studio::kBrandsKey);
  // A failed read and a setting that was never stored both give an empty list, which ends below as
  // an unavailable brand.
  const std::vector<studio::Brand> brands = stored && *stored ? std::move(**stored) : std::vector<studio::Brand>{};
  const studio::Brand* match = nullptr;
  for (const studio::Brand& b : brands) {
    // Id and name are tested together, so a brand whose id equals its name counts once. If one
    // brand has the name "b2" and another the id "b2", the text "b2" matches both and is refused.
    if (b.id != wanted && b.name != wanted) continue;
    if (match) return core::unexpected(brand_unavailable());  // ambiguous
    match = &b;
  }
  if (!match) return core::unexpected(brand_unavailable());
  return BrandChoice{match->tenant_id, match->id, match->name};
}

json one_step_plan(std::string_view tool, const json& args) {
  return json{
      {"assumptions", json::array()},
      {"intent", "MCP"},
      {"questions", json::array()},
      {"schema", agent::kPlanSchema},
      {"steps", json::array({json{{"args", args},
                                  {"est_seconds", 1},
                                  {"id", "s1"},
                                  {"needs_confirmation", false},
                                  {"runs_on", "local"},
                                  {"tool", tool}}})},
  };
}

json tool_success_result(const StepOutput& output) {
  return json{
      {"content", json::array({json{{"text", output.text}, {"type", "text"}}})},
      {"isError", false},
      {"structuredContent", output.value},
  };
}

core::Result<json, RpcError> call_tool(const Server& server, std::string_view name, const json& arguments,
                                       PlanRunner run) {
  const auto tool = offered_tool(name);
  if (!tool) return core::unexpected(RpcError{kInvalidParams, "unknown tool"});

  json args = arguments;
  std::optional<workspace::SelectedBrand> brand;
  // Arguments that are not an object go on unchanged, and plan validation decides about them.
  if (args.is_object()) {
    if (const auto it = args.find("brand"); it != args.end()) {
      auto chosen = choose_brand(server.ws, *it);
      if (!chosen) return tool_error_result(chosen.error());
      brand = workspace::SelectedBrand{chosen->tenant_id, chosen->id, chosen->name};
      // The brand is for this dispatcher alone, so it is removed before the plan is built and
      // validated. The choice was already copied out of the arguments.
      args.erase(it);
    }
  }

  auto plan = agent::validate_plan(one_step_plan(*tool, args));
  if (!plan) return core::unexpected(RpcError{kInvalidParams, "invalid arguments"});

  // Must come before the context is read, so that context, scope and access all follow the named
  // brand. Without a brand argument this sets an empty override, leaving the studio's selection in
  // force. The guard lasts until the result has been built.
  const OverrideGuard guard(server.ws, std::move(brand));
  auto ctx = studio::current_cloud_context(server.ws);
  if (!ctx) return tool_error_result(ctx.error());
  auto scope = studio::brand_scope_of(*ctx);
  if (!scope) return tool_error_result(brand_unavailable());

  const StepOutcome outcome = run(server, *plan, *ctx, scope->scope_key);
  if (const auto* output = std::get_if<StepOutput>(&outcome)) return tool_success_result(*output);
  if (const auto* error = std::get_if<ipc::IpcError>(&outcome)) return tool_error_result(*error);
  return tool_error_result(ipc::IpcError::AssistantToolUnavailable);
}

StepOutcome run_one_step_plan(const Server& server, const agent::ValidPlan& plan, const studio::CloudContext& ctx,
                              const std::string& scope) {
  if (!server.console) return std::monostate{};
  McpHost host(server.console->get(), server.ws, server.secrets);
  studio::PlanRun run = studio::new_plan_run(plan, scope, {});
  // Access is handed over as a callback, so it is read when the executor asks for it, while the
  // caller's override is still set.
  studio::StepContext step{server.ws, server.secrets, ctx, host,
                           [&server] { return studio::current_access(server.ws, server.secrets); }};
  studio::execute_plan(run, step, std::nullopt, std::nullopt);
  if (run.states.empty()) return std::monostate{};
  if (const auto* done = std::get_if<studio::DoneStep>(&run.states.front())) {
    auto text = pjson::try_to_text(done->result);
    auto value = pjson::try_to_value(done->result);
    // The value is required, but the text is not: if only the text fails to serialise, the output
    // carries an empty string.
    if (!value) return std::monostate{};
    return StepOutput{std::move(*value), text ? std::move(*text) : std::string()};
  }
  if (const auto* failed = std::get_if<studio::FailedStep>(&run.states.front())) return failed->error;
  // A step left in a state other than done or failed has no outcome, which call_tool reports as an
  // unavailable tool.
  return std::monostate{};
}

}  // namespace ondrix
