/*
 * Measures the machine, asks two local servers whether they answer, and judges the studio's
 * requirements against the result. The order matters: the machine snapshot comes first, the
 * service answers are copied into its providers, and the verdicts are worked out last from the
 * completed snapshot. An unreachable server is a normal finding and not an error; only unreadable
 * settings or a failing machine probe end the check without a reply. The sources can be replaced,
 * which lets a caller run the same check with other places, another engine status or a shorter
 * time limit.
 */
#include "commands/localai/capability_commands.hpp"

#include <exception>

#include "context/localai/comfy_setting.hpp"
#include "context/localai/local_ai.hpp"
#include "context/common/settings.hpp"
#include "context/shell/web_view.hpp"
#include "core/runtime.hpp"
#include "json/engine.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"
#include "workspace/settings.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// 2 to the power of 20, or 1,048,576 bytes, is the most a probe takes of an answer.
constexpr std::size_t kProbeBodyCap = std::size_t{1} << 20;

// The text at a path of object members and list places, or none.
std::optional<std::string> text_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  // Walks by pointer without copying the tree. For {"data":[{"id":"m1"}]} the path "data", "0",
  // "id" steps into the object, then the list, then the object again, and gives "m1".
  const nlohmann::json* at = &root;
  for (std::string_view step : path) {
    if (at->is_object()) {
      auto it = at->find(std::string(step));
      // A missing member ends the walk with none; a digit step on an object is looked up here as a
      // member name, not as a place.
      if (it == at->end()) return std::nullopt;
      at = &*it;
    } else if (at->is_array() && step.size() == 1 && step[0] >= '0' && step[0] <= '9') {
      // One digit only, so list places 0 to 9 can be reached; a longer step on a list gives none.
      const std::size_t i = static_cast<std::size_t>(step[0] - '0');
      if (i >= at->size()) return std::nullopt;
      at = &(*at)[i];
    } else {
      return std::nullopt;
    }
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::shared_ptr<pelmora::HttpClient> probe_client(std::chrono::milliseconds limit) {
  pelmora::HttpProfile profile;
  profile.total_timeout = limit;
  profile.body_cap = kProbeBodyCap;
  return pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
}

ServiceStatus probe_comfy(const pelmora::HttpClient& http, std::string base) {
  ServiceStatus s;
  auto stats = probe_json(http, base + "/system_stats");
  // Any JSON answer counts as reachable; a missing version only leaves that text empty.
  s.reachable = stats.has_value();
  if (stats) s.version = text_at(*stats, {"system", "comfyui_version"}).value_or(std::string());
  // Moved last, because the address is still needed for the request above.
  s.url = std::move(base);
  return s;
}

// Trailing slashes are dropped so that joining "/v1/models" does not produce a double slash. An
// empty endpoint sends no request and stays unreachable.
ServiceStatus probe_text_model_server(const pelmora::HttpClient& http, std::string endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  ServiceStatus s;
  if (!endpoint.empty()) {
    if (auto models = probe_json(http, endpoint + "/v1/models")) {
      s.reachable = true;
      s.model = text_at(*models, {"data", "0", "id"});
    } else {
      // The fallback for a server that does not list its models as JSON: any 2xx status on the
      // health path makes it reachable, with no model name.
      pelmora::HttpRequest health("GET", endpoint + "/health");
      health.read_body = pelmora::ReadBody::Never;
      auto answer = http.perform(health);
      s.reachable = answer && answer->status >= 200 && answer->status <= 299;
    }
  }
  s.url = std::move(endpoint);
  return s;
}

}  // namespace

std::optional<nlohmann::json> probe_json(const pelmora::HttpClient& http, const std::string& url) {
  pelmora::HttpRequest request("GET", url);
  // The body is read only for a successful status, as an error page would be thrown away anyway.
  request.read_body = pelmora::ReadBody::OnSuccess;
  auto answer = http.perform(request);
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  auto body = pjson::from_text<nlohmann::json>(answer->body);
  if (!body) return std::nullopt;
  return std::move(*body);
}

core::Result<CapabilityReply, CommandError> check_capability_with(workspace::Workspace& ws, const CapabilitySources& sources) {
  auto settings = PELMORA_TRY(load_settings(ws));
  const std::string comfy_base = comfy_port(ws);

  CapabilityReply reply;
  try {
    const std::filesystem::path folder = ws.root();
    // The probe runs on the blocking pool while this call waits for it. Waiting here is what
    // allows the closure to hold the sources by reference, and get() passes on an exception from
    // the probe to the catch below.
    reply.profile = core::Runtime::global()
                        .run_blocking([&sources, folder] {
                          auto snap = capability::probe_machine(folder, sources.roots);
                          // Set after the probe, so this status replaces whatever the probe may
                          // have noted under the same key.
                          snap.engines["lumara"] = sources.photo_engine ? sources.photo_engine()
                                                                        : photo_engine_status(lumara::EngineSearch::from_environment(folder));
                          return snap;
                        })
                        .get();
  } catch (const std::exception&) {
    return core::unexpected(Ipc(ipc::IpcErrorVariant::CapabilityFailed));
  }
  reply.profile.webview2 = sources.web_view;

  // Without a client both services are absent from the reply, and so no provider state is written
  // for them either.
  if (auto http = probe_client(sources.http_limit)) {
    reply.services["comfyui"] = probe_comfy(*http, comfy_base);
    reply.services["llm_local"] = probe_text_model_server(*http, settings.llm_endpoint);
  }
  // Must run before the verdicts, which read the providers from the profile and not from the
  // services.
  for (const auto& [id, status] : reply.services) {
    reply.profile.providers[id] = status.reachable ? capability::ProviderState(capability::ProviderReachable{})
                                                   : capability::ProviderState(capability::ProviderUnreachable{});
  }
  reply.verdicts = capability::evaluate_requirements(reply.profile, build_requirements());
  return reply;
}

core::Result<CapabilityReply, CommandError> check_capability(AppHandle& app, workspace::Workspace& ws) {
  CapabilitySources sources;
  // When the app state holds no version, the field stays empty and the check still runs.
  if (const auto* web_view = app.state().try_get<WebViewVersion>()) sources.web_view = web_view->version;
  return check_capability_with(ws, sources);
}

void register_capability_commands(CommandTable& t) {
  t.task("check_capability", &check_capability, app("app"), state<workspace::Workspace>("workspace"));
}

}  // namespace studio
