/*
 * Refreshes the workspace's list of cloud models and tries out a few of them. cloud_discovery
 * first collects each enabled provider's list through connection_models, then sends test prompts
 * to a small set of candidates and records timing and quality, and last saves the list with what
 * was added and removed since the previous run. A provider whose list fails is skipped, but a key
 * store failure ends the run. Progress goes to the report callback before each list and each test.
 */
#include "models/discovery.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/try.hpp"
#include "json/value.hpp"
#include "models/candidates.hpp"
#include "models/chat.hpp"
#include "models/directory.hpp"
#include "models/endpoint.hpp"
#include "models/measure.hpp"
#include "models/routes.hpp"
#include "models/settings.hpp"
#include "models/state.hpp"
#include "models/view.hpp"

namespace models {
namespace {

using nlohmann::json;

// Equality covers the vision flag, so a model may get one copy probe and one vision probe, but not
// the same kind twice.
struct Probe {
  ModelRef pair;
  bool vision;
  friend bool operator==(const Probe&, const Probe&) = default;
};

// The entries of a list answer's "data" (none when it is absent or not an array).
std::vector<json> data_entries(json&& answer) {
  std::vector<json> out;
  if (!answer.is_object()) return out;
  const auto it = answer.find("data");
  if (it == answer.end() || !it->is_array()) return out;
  for (json& e : *it) out.push_back(std::move(e));
  return out;
}

// Fills bare entries from the built-in directory's metadata list of the endpoint, when it has one.
void fill_from_metadata(std::vector<json>& entries, const std::string& normalized, RoutingHost& host) {
  // One entry without "mode" is enough to fetch the metadata; an empty list causes no request.
  const bool bare = std::any_of(entries.begin(), entries.end(), [](const json& e) { return !e.is_object() || !e.contains("mode"); });
  if (!bare) return;
  // Reads the built-in directory only, not the workspace's entries. The request carries no key,
  // and a failure at any step leaves the entries as they were.
  for (const DirectoryEntry& d : read_directory(host.builtin_directory())) {
    const auto n = normalize_model_endpoint(d.endpoint);
    if (!n || *n != normalized) continue;
    if (!d.metadata_url) return;
    auto http = model_http(host, HttpUse::metadata);
    if (!http) return;
    pelmora::HttpRequest request("GET", *d.metadata_url);
    auto sent = http->perform(request);
    if (!sent) return;
    auto body = pjson::parse_value(sent->body);
    if (!body) return;
    merge_model_metadata(entries, data_entries(std::move(*body)));
    return;
  }
}

// One connection's models, or the error of its list.
Result<std::vector<ModelInfo>> connection_models(const Provider& p, const std::string& normalized,
                                                 const std::optional<std::string>& key, RoutingHost& host,
                                                 const std::string& today) {
  const bool anthropic = is_anthropic_api(p.api, normalized, host.anthropic_host());
  auto http = model_http(host, HttpUse::discovery_list);
  if (!http) return core::unexpected(Error(Error::ModelUnreachable));
  // The normalized endpoint has lost its "/v1" ending, so the path is added here in full.
  pelmora::HttpRequest request("GET", normalized + "/v1/models");
  if (anthropic)
    anthropic_headers(request, key);
  else if (key)
    request.header("Authorization", "Bearer " + *key, true);
  request.read_body = pelmora::ReadBody::OnSuccess;
  // An oversized body means that the server did answer, so it is reported as an invalid response
  // and not as unreachable.
  auto sent = perform_wiping(*http, request);
  if (!sent)
    return core::unexpected(Error(sent.error() == pelmora::HttpFailure::Oversized ? Error::ModelInvalidResponse
                                                                                  : Error::ModelUnreachable));
  if (sent->status == 401 || sent->status == 403) return core::unexpected(Error(Error::CloudKeyRejected));
  if (sent->status < 200 || sent->status > 299) return core::unexpected(Error(Error::ModelFailed));
  auto body = pjson::parse_value(sent->body);
  if (!body) return core::unexpected(Error(Error::ModelInvalidResponse));
  std::vector<json> entries = data_entries(std::move(*body));
  if (anthropic)
    for (json& e : entries) anthropic_model_metadata(e);
  for (json& e : entries) normalize_model_metadata(e);
  fill_from_metadata(entries, normalized, host);
  std::vector<ModelInfo> models;
  for (const json& e : entries)
    if (auto m = model_info_from_entry(p.id, e, today)) models.push_back(std::move(*m));
  return merge_model_list(std::move(models));
}

std::vector<std::string> keys_of(const std::vector<ModelInfo>& models) {
  std::vector<std::string> out;
  out.reserve(models.size());
  for (const ModelInfo& m : models) out.push_back(measure_key(m.provider, m.id));
  return out;
}

// The keys of `list` not in `other`, at most 50, in order.
std::vector<std::string> keys_not_in(const std::vector<std::string>& list, const std::vector<std::string>& other) {
  // The views point into other, which outlives this set.
  const std::set<std::string_view> exclude(other.begin(), other.end());
  std::vector<std::string> out;
  for (const std::string& k : list) {
    if (out.size() == 50) break;
    if (!exclude.contains(k)) out.push_back(k);
  }
  return out;
}

}  // namespace

Result<CloudView> cloud_discovery(const Workspace& ws, const Secrets& secrets, RoutingHost& host,
                                  const DiscoveryReporter& report) {
  const std::string today = utc_date(host.unix_now());
  // Taken before the new list is saved under the same key; afterwards there would be nothing left
  // to compare with.
  const std::vector<std::string> old_keys = keys_of(setting_or_empty<std::vector<ModelInfo>>(ws, kModelsKey));
  std::vector<ModelInfo> found;
  std::optional<Error> last_error;

  for (const Provider& p : load_cloud_providers(ws)) {
    if (!p.enabled) continue;
    auto normalized = normalize_model_endpoint(p.endpoint);
    if (!normalized) continue;
    // An absent key is not an error here: connection_models is then called without one.
    auto key = PELMORA_TRY(read_model_key(secrets, *normalized));
    report(DiscoveryProgress{"list", p.name, "", 0, 0});
    auto models = connection_models(p, *normalized, key, host, today);
    if (key) secret_store::wipe_secret(*key);
    if (!models) {
      last_error = models.error();
      continue;
    }
    for (ModelInfo& m : *models) found.push_back(std::move(m));
  }
  // A provider's error is returned only if no provider gave a model. With no models and no error,
  // the run goes on and saves an empty list.
  if (found.empty() && last_error) return core::unexpected(*last_error);

  const std::vector<Provider> providers = load_cloud_providers(ws);
  std::vector<Probe> probes;
  for (Task t : kTextTasks) {
    auto candidates = discovery_candidates(found, t, {});
    preferred_first(candidates, providers);
    // The limit of three counts candidates, not probes: if one was already queued for an earlier
    // task, no fourth takes its place.
    for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) {
      Probe probe{candidates[i], t == Task::vision};
      if (std::find(probes.begin(), probes.end(), probe) == probes.end()) probes.push_back(std::move(probe));
    }
  }

  // A provider that answered busy gets no more probes in this run, and its skipped models are
  // neither measured nor marked.
  std::set<std::string> busy;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Probe& probe = probes[i];
    if (busy.contains(probe.pair.provider)) continue;
    const Provider* p = find_provider(providers, probe.pair.provider);
    report(DiscoveryProgress{"test", p != nullptr ? p->name : probe.pair.provider, probe.pair.model, i, probes.size()});
    auto route = PELMORA_TRY(route_for_model(providers, secrets, host, probe.pair));
    if (!route) continue;
    const json messages = probe.vision ? vision_probe_messages() : copy_probe_messages();
    const auto started = std::chrono::steady_clock::now();
    auto answer = cloud_chat_call(host, *route, messages, 0.2f, true);
    // Wiped right after the call, before the answer is examined, so success and failure both pass
    // through here.
    wipe_route(*route);
    const auto model = std::find_if(found.begin(), found.end(), [&](const ModelInfo& m) {
      return m.provider == probe.pair.provider && m.id == probe.pair.model;
    });
    if (!answer) {
      if (answer.error() == Error(Error::ModelBusy)) {
        busy.insert(probe.pair.provider);
        continue;
      }
      // A failure does not undo an earlier success: a model that passed the copy probe and then
      // fails the vision probe stays verified.
      if (model != found.end() && model->verified != true) model->verified = false;
      record_measurement(ws, probe.pair, 0, false);
      continue;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    const double score = probe.vision ? score_vision_answer(*answer) : score_copy_answer(*answer);
    if (model != found.end()) model->verified = true;
    record_measurement(ws, probe.pair, elapsed.count(), true);
    record_quality(ws, probe.pair, score, host.unix_now());
  }

  Discovery record;
  record.at = host.unix_now();
  const std::vector<std::string> new_keys = keys_of(found);
  // With no old list, added stays empty, or each model would count as new on a first run. Later,
  // going from models a and b to b and c gives c as added and a as removed.
  if (!old_keys.empty()) record.added = keys_not_in(new_keys, old_keys);
  record.removed = keys_not_in(old_keys, new_keys);
  // These are three separate writes: if a later one fails, the earlier ones stay in place although
  // an error is returned.
  if (auto w = workspace::set_setting(ws, kModelsKey, found); !w) return core::unexpected(workspace_error(w.error()));
  if (auto w = workspace::set_setting(ws, kFailedKey, std::vector<ModelRef>{}); !w)
    return core::unexpected(workspace_error(w.error()));
  if (auto w = workspace::set_setting(ws, kDiscoveryKey, record); !w) return core::unexpected(workspace_error(w.error()));
  return cloud_view(ws, secrets, host);
}

}  // namespace models
