#pragma once
// What this PC can do: the measured machine, the local ComfyUI and language-model servers, and
// one verdict per feature of the studio.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capability/probe.hpp"
#include "capability/requirements.hpp"
#include "context/localai/photo_engine_status.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "pelmora/http.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

struct ServiceStatus {
  bool reachable = false;
  std::string url;
  std::string version;
  std::optional<std::string> model;
  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

struct CapabilityReply {
  capability::MachineSnapshot profile;
  std::map<std::string, ServiceStatus> services;  // "comfyui", "llm_local"
  std::vector<capability::Verdict> verdicts;
};

// What the check measures with; the command uses the system's own places.
struct CapabilitySources {
  capability::ProbeRoots roots;
  std::optional<std::string> web_view;
  std::function<EngineStatus()> photo_engine;  // empty: the engine in its usual places
  std::chrono::milliseconds http_limit{3000};
};

// The parsed JSON body of a 2xx answer to GET `url`; none for any failure or another body.
std::optional<nlohmann::json> probe_json(const pelmora::HttpClient& http, const std::string& url);

core::Result<CapabilityReply, CommandError> check_capability_with(workspace::Workspace& ws, const CapabilitySources& sources);
core::Result<CapabilityReply, CommandError> check_capability(AppHandle& app, workspace::Workspace& ws);

void register_capability_commands(CommandTable& t);

}  // namespace studio

template <>
struct pjson::Describe<studio::ServiceStatus> {
  using R = studio::ServiceStatus;
  static constexpr auto desc = pjson::record<R>("ServiceStatus", pjson::Unknown::Skip, pjson::fld<&R::reachable>("reachable"),
                                                pjson::fld<&R::url>("url"), pjson::fld<&R::version>("version"),
                                                pjson::fld<&R::model>("model"));
};
template <>
struct pjson::Describe<studio::CapabilityReply> {
  using R = studio::CapabilityReply;
  static constexpr auto desc = pjson::record<R>("CapabilityReply", pjson::Unknown::Skip, pjson::fld<&R::profile>("profile"),
                                                pjson::fld<&R::services>("services"), pjson::fld<&R::verdicts>("verdicts"));
};
