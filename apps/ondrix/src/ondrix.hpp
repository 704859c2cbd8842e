#pragma once
// ondrix: the studio's assistant tools, its guides and the person's brands for an outside AI
// assistant, over the Model Context Protocol on standard input and output (JSON-RPC 2.0, one
// message per line). It opens the studio's workspace and secret store itself and runs the studio's
// own code in this process; it never talks to a running studio.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/plan/plan.hpp"
#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"
#include "lines.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace ondrix {

class ConsoleSlot;

// What every request works on: the open workspace and the secret store, and the slot of the
// application handle that tool calls run the studio's commands through (none in tests that
// make no tool call).
struct Server {
  const workspace::Workspace& ws;
  const studio::Secrets& secrets;
  ConsoleSlot* console = nullptr;
};

// ---- Program entry and line loop ----

// The workspace folder named on the command line: the value after the last `--workspace`; none
// when there is no such argument or the last one has no value after it.
std::optional<std::string> workspace_argument(std::span<const std::string> args);

// The program: the arguments after its name. 0 at the end of the input, 1 on a start-up, input or
// output failure (a start-up failure writes one "ondrix: " line on `err`).
int mcp_main(std::span<const std::string> args, std::ostream& err);

// The same with handle_message.
core::Result<void, LoopError> serve_stdio(const Server& server, int in_fd, int out_fd);


// ---- JSON-RPC replies ----

// The reply objects as compact text: members in key order, no white space.
std::string result_response(const nlohmann::json& id, const nlohmann::json& result);
std::string error_response(const nlohmann::json& id, std::int64_t code, std::string_view message);

// One line in, at most one compact reply out.
std::optional<std::string> handle_message(const Server& server, std::string_view line);

// The handshake result for the client's "params".
nlohmann::json initialize_result(const nlohmann::json& params);

// ---- Tools ----

// A JSON-RPC error for the dispatcher to write.
struct RpcError {
  std::int64_t code = 0;
  std::string message;
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

inline constexpr std::int64_t kInvalidParams = -32602;

// The tool's name over MCP: every "." of the dotted name as "_".
std::string mcp_tool_name(std::string_view dotted);
// The row's argument schema with the optional "brand" property.
nlohmann::json tool_input_schema(nlohmann::json schema);
// The entries of "tools/list" for these permissions (none: no entry), in table order.
nlohmann::json tool_entries(const std::optional<std::vector<std::string>>& permissions);
// The same for the person's access on the selected brand.
nlohmann::json list_tools(const Server& server);

// The result of the one plan run of a tool call: the step's output record as a value (with its
// compact text), or its error, or nothing when the step did not run.
struct StepOutput {
  nlohmann::json value;
  std::string text;
};
using StepOutcome = std::variant<std::monostate, StepOutput, ipc::IpcError>;

// The call's brand, when the arguments name one.
struct BrandChoice {
  std::string tenant_id;
  std::string id;
  std::string name;
};

// The dotted name of the offered tool that has this MCP name, or none.
std::optional<std::string_view> offered_tool(std::string_view mcp_name);
// Resolves a "brand" argument over the stored brands list: exactly one brand whose id or name is
// the trimmed text; any other case is "auth.brand_unavailable".
core::Result<BrandChoice, ipc::IpcError> choose_brand(const workspace::Workspace& ws, const nlohmann::json& brand);
// The one-step plan of a call.
nlohmann::json one_step_plan(std::string_view tool, const nlohmann::json& args);

// Runs the checked one-step plan for the brand of `ctx` (the override, when the call named one) in
// the brand's scope, and gives the outcome of its step. The assistant's executor does the work
// with an McpHost built for the call (none without the server's console slot: no outcome).
StepOutcome run_one_step_plan(const Server& server, const agent::ValidPlan& plan, const studio::CloudContext& ctx,
                              const std::string& scope);

// The whole call: the tool result, or a JSON-RPC error. `run` runs the checked plan; the brand
// override is set around it and cleared after, whatever the outcome.
using PlanRunner = StepOutcome (*)(const Server&, const agent::ValidPlan&, const studio::CloudContext&,
                                   const std::string& scope);
core::Result<nlohmann::json, RpcError> call_tool(const Server& server, std::string_view name,
                                                 const nlohmann::json& arguments, PlanRunner run = run_one_step_plan);

// The tool result of a step's output record.
nlohmann::json tool_success_result(const StepOutput& output);
// The tool result of a failure: "<code>: <Persian message>", flagged as an error.
nlohmann::json tool_error_result(const ipc::IpcError& error);

// ---- Error catalogue ----

// The compiled-in catalogue, parsed once: one member per code, in variant order.
const nlohmann::json& error_catalogue();
// The person's message of an error written as {code, params}, looked up in `catalogue`, its
// placeholders filled from "params".
std::string render_error(const nlohmann::json& catalogue, const nlohmann::json& error_value);

// ---- Brands resource ----

inline constexpr std::string_view kBrandsUri = "studio://brands";
nlohmann::json brands_resource(const workspace::Workspace& ws);
nlohmann::json brands_resource_entry();
nlohmann::json read_brands_resource(const workspace::Workspace& ws);

// ---- Guides ----

struct GuideStep {
  std::string tool;
  std::string why;
  bool optional = false;
};
struct Guide {
  std::string id;
  std::string title;
  std::string title_fa;
  std::string description;
  std::vector<GuideStep> steps;
  std::vector<std::string> human_steps;
  std::vector<std::string> never;
};
struct GuideLibrary {
  std::string schema;
  std::int64_t version = 0;
  std::vector<Guide> guides;
};

inline constexpr std::string_view kGuidePrefix = "studio://guide/";

// The compiled-in manifest, parsed on first use.
const GuideLibrary& guide_library();
std::string_view guides_manifest_text();
std::string render_guide(const Guide& guide);
std::optional<nlohmann::json> guide_prompt(std::string_view name);
nlohmann::json list_guide_prompts();
std::optional<nlohmann::json> read_guide_resource(std::string_view uri);
nlohmann::json list_guide_resources();

// ---- Start-up helpers ----

// The session bus to name when the environment names none (`named` empty or null): the socket, when
// it is a socket that the user `uid` owns, as a bus address.
std::optional<std::string> own_session_bus(const char* named, const std::filesystem::path& socket, unsigned uid);
// With no session bus named, the person's own bus socket under /run/user/<uid>, when it is theirs
// (MCP clients start their servers with a bare environment).
void use_own_session_bus();

}  // namespace ondrix

template <>
struct pjson::Describe<ondrix::GuideStep> {
  using T = ondrix::GuideStep;
  static constexpr auto desc =
      pjson::record<T>("Step", pjson::Unknown::Deny, pjson::fld<&T::tool>("tool"), pjson::fld<&T::why>("why"),
                       pjson::fld<&T::optional>("optional", pjson::defaulted));
};
template <>
struct pjson::Describe<ondrix::Guide> {
  using T = ondrix::Guide;
  static constexpr auto desc = pjson::record<T>(
      "Guide", pjson::Unknown::Deny, pjson::fld<&T::id>("id"), pjson::fld<&T::title>("title"),
      pjson::fld<&T::title_fa>("title_fa"), pjson::fld<&T::description>("description"),
      pjson::fld<&T::steps>("steps"), pjson::fld<&T::human_steps>("human_steps"), pjson::fld<&T::never>("never"));
};
template <>
struct pjson::Describe<ondrix::GuideLibrary> {
  using T = ondrix::GuideLibrary;
  static constexpr auto desc =
      pjson::record<T>("Library", pjson::Unknown::Skip, pjson::fld<&T::schema>("schema"),
                       pjson::fld<&T::version>("version"), pjson::fld<&T::guides>("guides"));
};
