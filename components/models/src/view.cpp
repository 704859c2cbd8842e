/*
 * Gathers the stored cloud-model settings into one CloudView: providers, and for each task its
 * candidates, measurements and pinnable models, then the last sync. Settings are read first and
 * shared by the later steps. Only a failing read of a saved key makes the whole view fail.
 */
#include "models/view.hpp"

#include <algorithm>

#include "core/try.hpp"
#include "models/candidates.hpp"
#include "models/endpoint.hpp"
#include "models/measure.hpp"
#include "models/settings.hpp"
#include "models/state.hpp"
#include "models/sync_view.hpp"

namespace models {

// Goes by ability alone, not by price or rank: write and plan get the same list, and vision adds
// the need for m.vision. The image tasks look at their own flag and not at the mode.
std::vector<ModelRef> pin_options(const std::vector<ModelInfo>& models, std::span<const ModelRef> failed, Task task) {
  std::vector<ModelRef> out;
  for (const ModelInfo& m : models) {
    if (!candidate_usable(m, failed)) continue;
    bool can = false;
    switch (task) {
      case Task::write:
      case Task::plan: can = m.mode == "chat"; break;
      case Task::vision: can = m.mode == "chat" && m.vision; break;
      case Task::image_generate: can = m.generate; break;
      case Task::image_edit: can = m.edit; break;
    }
    if (can) out.push_back({m.provider, m.id});
  }
  std::sort(out.begin(), out.end(), [](const ModelRef& a, const ModelRef& b) {
    return a.provider != b.provider ? a.provider < b.provider : a.model < b.model;
  });
  return out;
}

Result<CloudView> cloud_view(const Workspace& ws, const Secrets& secrets, RoutingHost& host) {
  // An unreadable record is treated like a missing one: the discovery fields of the view stay
  // unset.
  const auto read_discovery = read_setting<Discovery>(ws, kDiscoveryKey);
  const std::optional<Discovery> discovery = read_discovery ? *read_discovery : std::nullopt;
  const auto models = setting_or_empty<std::vector<ModelInfo>>(ws, kModelsKey);
  const auto failed = setting_or_empty<std::vector<ModelRef>>(ws, kFailedKey);

  CloudView view;
  for (const Provider& p : load_cloud_providers(ws)) {
    // Filled by position, so the order must match the fields of ProviderView. The false, the 0 and
    // the empty text are starting values.
    ProviderView entry{p.id, p.name, p.endpoint, p.enabled, false, 0, p.shared, p.origin, "", p.preferred};
    const auto normalized = normalize_model_endpoint(p.endpoint);
    // A provider whose endpoint cannot be normalized stays in the list, with key_saved left false.
    if (normalized) {
      auto key = PELMORA_TRY(read_model_key(secrets, *normalized));
      entry.key_saved = key.has_value();
      // Only the presence of the key is needed, so its text is wiped at once and never enters the
      // view.
      if (key) secret_store::wipe_secret(*key);
    }
    entry.models = static_cast<std::uint64_t>(
        std::count_if(models.begin(), models.end(), [&](const ModelInfo& m) { return m.provider == p.id; }));
    if (is_anthropic_api(p.api, normalized.value_or(""), host.anthropic_host())) entry.api = "anthropic";
    view.providers.push_back(std::move(entry));
  }

  const auto measurements = setting_or_empty<Measurements>(ws, kMeasurementsKey);
  for (Task t : kTasks) {
    auto candidates = cloud_candidates_for_task(ws, t);
    // Must come before the next line, which moves the candidates away.
    view.details[t] = measurement_rows(candidates, models, measurements, eligible_models(models, t, failed));
    view.tasks[t] = std::move(candidates);
    view.options[t] = pin_options(models, failed, t);
  }
  view.pinned = setting_or_empty<TaskPins>(ws, kPinnedKey);
  view.discovered = models.size();
  if (discovery) {
    view.discovered_at = discovery->at;
    view.added = discovery->added;
    view.removed = discovery->removed;
  }
  view.mode = text_model_mode(ws);
  view.sync = load_model_sync_state(ws, host);
  // Takes the first healthy row for each task, the same choice as synced_connection_for, but from
  // the state already loaded.
  for (Task t : kTasks)
    for (const RoleRow& row : view.sync.roles)
      if (row.task == t && row.healthy) {
        view.via_pelmora[t] = row.model;
        break;
      }
  return view;
}

}  // namespace models
