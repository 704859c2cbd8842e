/*
 * Translates between this installation's model settings and a registry that can be shared. Local
 * provider ids mean nothing elsewhere, so the registry names connections by endpoint, and
 * connection_for maps an endpoint back to a local connection. Export filters and caps what goes
 * out; import adds connections first, then models and measurements, then task choices, since each
 * later step looks up connections from the first. registry_differs compares two registries by
 * discovery time, endpoints and choices.
 */
#include "models/registry.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "models/candidates.hpp"
#include "models/endpoint.hpp"
#include "models/measure.hpp"
#include "models/settings.hpp"
#include "models/state.hpp"

namespace models {
namespace {

// 1 to 200 bytes without a control character (below U+0020, or U+007F to U+009F).
bool is_registry_id(std::string_view id) {
  // The limit counts bytes, not characters. UTF-8 validity is checked first because the loop below
  // decodes scalars and relies on next_scalar to advance pos.
  if (id.empty() || id.size() > 200 || !core::is_valid_utf8(id)) return false;
  for (std::size_t pos = 0; pos < id.size();) {
    const char32_t c = core::next_scalar(id, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

bool measured(const pelmora::RegistryModel& m) { return m.calls > 0 || m.quality.has_value(); }

// The first local connection whose endpoint normalises to the same text as `endpoint`.
const Provider* connection_for(const std::vector<Provider>& providers, std::string_view endpoint) {
  // Both sides are normalised, so differing spellings of one address still match; an endpoint that
  // fails the rule matches nothing.
  const auto wanted = normalize_model_endpoint(endpoint);
  if (!wanted) return nullptr;
  for (const Provider& p : providers)
    if (auto n = normalize_model_endpoint(p.endpoint); n && *n == *wanted) return &p;
  return nullptr;
}

}  // namespace

bool is_remote_chat_provider(const Provider& p, RoutingHost& host) {
  if (!p.enabled) return false;
  const auto n = normalize_model_endpoint(p.endpoint);
  // An endpoint that fails normalisation counts as not shareable, as do addresses on this PC and
  // Anthropic endpoints.
  return n && !is_local_http_url(*n) && !is_anthropic_api(p.api, *n, host.anthropic_host());
}

pelmora::Registry registry_from_local_state(const Workspace& ws, RoutingHost& host) {
  std::vector<Provider> shared;
  // At most the first ten qualifying connections are shared, in stored order. Models and choices
  // below are looked up in this list, so those of any other connection drop out.
  for (Provider& p : load_cloud_providers(ws))
    if (shared.size() < 10 && is_remote_chat_provider(p, host)) shared.push_back(std::move(p));
  const auto measurements = setting_or_empty<Measurements>(ws, kMeasurementsKey);
  const auto models = setting_or_empty<std::vector<ModelInfo>>(ws, kModelsKey);

  pelmora::Registry r;
  for (const ModelInfo& m : models) {
    const Provider* p = find_provider(shared, m.provider);
    if (p == nullptr || !is_registry_id(m.id)) continue;
    pelmora::RegistryModel out;
    out.endpoint = p->endpoint;
    out.id = m.id;
    // Any mode other than these two is exported as "other".
    out.mode = m.mode == "chat" || m.mode == "image_generation" ? m.mode : "other";
    out.vision = m.vision;
    out.structured = m.json;
    out.generate = m.generate;
    out.edit = m.edit;
    out.transparent = m.transparent;
    out.price_in = m.price_in;
    out.price_out = m.price_out;
    out.per_image = m.per_image;
    const Measure x = measurement_for(measurements, {m.provider, m.id});
    out.latency_ms = x.latency_ms;
    out.quality = x.quality;
    out.success = x.success;
    out.calls = x.calls;
    r.models.push_back(std::move(out));
  }
  // Measured models come first so that the cut to 500 hits unmeasured ones before them: of 620
  // models with 40 measured, all 40 and the first 460 others stay. Endpoint and id then make the
  // order independent of how the models were stored.
  std::stable_sort(r.models.begin(), r.models.end(), [](const pelmora::RegistryModel& a, const pelmora::RegistryModel& b) {
    if (measured(a) != measured(b)) return measured(a);
    return a.endpoint != b.endpoint ? a.endpoint < b.endpoint : a.id < b.id;
  });
  if (r.models.size() > 500) r.models.resize(500);

  for (Task t : kTasks) {
    // Only the front candidate counts. If its connection is not shared, the task gets no choice,
    // even when a later candidate would qualify.
    const auto candidates = cloud_candidates_for_task(ws, t);
    if (candidates.empty()) continue;
    if (const Provider* p = find_provider(shared, candidates.front().provider))
      r.choices[std::string(task_name(t))] = {p->endpoint, candidates.front().model};
  }
  for (const Provider& p : shared)
    r.providers.push_back({std::string(core::truncate_scalars(p.name, 60)), p.endpoint,
                           p.origin == "pelmora" ? "web" : "studio"});
  if (auto d = read_setting<Discovery>(ws, kDiscoveryKey); d && *d) r.discovered_at = (*d)->at;
  r.version = 1;
  return r;
}

void apply_registry_to_local_state(const Workspace& ws, RoutingHost& host, const pelmora::Registry& registry,
                                   TaskPins& choices, std::vector<std::string>& added) {
  (void)host;
  // Worked out before anything is merged, so that models arriving with the registry do not pass
  // for ones this installation could already rank. The array is indexed by the task's enum value.
  bool has_local[5] = {};
  {
    const auto models = setting_or_empty<std::vector<ModelInfo>>(ws, kModelsKey);
    const auto measurements = setting_or_empty<Measurements>(ws, kMeasurementsKey);
    const auto failed = setting_or_empty<std::vector<ModelRef>>(ws, kFailedKey);
    for (Task t : kTasks)
      has_local[static_cast<int>(t)] = !rank_models_for_task(models, measurements, t, failed).empty();
  }

  auto loaded = load_cloud_providers_checked(ws);
  // If the stored list cannot be read, it is not written back. The empty list used instead matches
  // no endpoint, so no models or choices are taken over either.
  std::vector<Provider> providers = loaded ? std::move(*loaded) : std::vector<Provider>{};
  if (loaded) {
    bool grew = false;
    for (const pelmora::RegistryProvider& rp : registry.providers) {
      const auto n = normalize_model_endpoint(rp.endpoint);
      // Skips unusable endpoints, ones already connected (including those added earlier in this
      // loop) and everything beyond ten connections.
      if (!n || connection_for(providers, *n) != nullptr || providers.size() >= 10) continue;
      Provider p;
      // The id comes from a hash of the normalised endpoint, so the same address yields the same
      // id on each import.
      p.id = "provider-web-" + core::sha256_hex(*n).substr(0, 12);
      p.name = rp.name;
      p.endpoint = rp.endpoint;
      p.origin = "pelmora";
      providers.push_back(std::move(p));
      added.push_back(rp.name);
      grew = true;
    }
    if (grew)
      if (auto w = workspace::set_setting(ws, kProvidersKey, providers); !w) (void)workspace_error(w.error());
  }

  if (auto stored = setting_for_update<std::vector<ModelInfo>>(ws, kModelsKey)) {
    std::vector<ModelInfo> models = std::move(*stored);
    const std::size_t before = models.size();
    for (const pelmora::RegistryModel& rm : registry.models) {
      const Provider* p = connection_for(providers, rm.endpoint);
      if (p == nullptr) continue;
      // Checked against the growing list, so a model named twice in the registry is added once. An
      // entry already present keeps its local values.
      const bool known = std::any_of(models.begin(), models.end(),
                                     [&](const ModelInfo& m) { return m.provider == p->id && m.id == rm.id; });
      if (!known) {
        ModelInfo m;
        m.provider = p->id;
        m.id = rm.id;
        m.mode = rm.mode;
        m.vision = rm.vision;
        m.json = rm.structured;
        m.generate = rm.generate;
        m.edit = rm.edit;
        m.transparent = rm.transparent;
        m.price_in = rm.price_in;
        m.price_out = rm.price_out;
        m.per_image = rm.per_image;
        models.push_back(std::move(m));
      }
      // Runs for known models too; apply_adoption leaves a record with local calls or quality
      // untouched.
      adopt_measurement(ws, {p->id, rm.id}, rm.latency_ms, rm.success, rm.calls, rm.quality);
    }
    if (models.size() != before)
      if (auto w = workspace::set_setting(ws, kModelsKey, models); !w) (void)workspace_error(w.error());
  }

  for (Task t : kTasks) {
    const auto it = registry.choices.find(std::string(task_name(t)));
    if (it == registry.choices.end()) continue;
    const Provider* p = connection_for(providers, it->second.endpoint);
    // An existing pin and a local ranking both win over the registry's choice.
    if (p == nullptr || choices.contains(t) || has_local[static_cast<int>(t)]) continue;
    choices[t] = ModelRef{p->id, it->second.model};
  }
}

bool registry_differs(const pelmora::Registry& local, const pelmora::Registry& pulled) {
  // A local discovery newer than the pulled one is a difference: 200 against 100 returns true
  // here, while 100 against 200 goes on to the other checks.
  if (local.discovered_at) {
    if (pulled.discovered_at ? *pulled.discovered_at < *local.discovered_at : *local.discovered_at > 0) return true;
  }
  const auto endpoints = [](const pelmora::Registry& r) {
    std::vector<std::optional<std::string>> out;
    for (const auto& p : r.providers) out.push_back(normalize_model_endpoint(p.endpoint));
    // Sorted so that the order of connections does not matter.
    std::sort(out.begin(), out.end());
    return out;
  };
  if (endpoints(local) != endpoints(pulled)) return true;
  return local.choices != pulled.choices;
}

}  // namespace models
