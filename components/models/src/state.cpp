/*
 * Reads and updates the stored state of cloud connections: the provider list, the failed models
 * and the time of the last discovery. Whenever the stored list is empty, both loaders fall back to
 * one provider derived from the single cloud model, so the lookups and discovery_due see that
 * setup as well.
 */
#include "models/state.hpp"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "models/endpoint.hpp"
#include "models/settings.hpp"
#include "pelmora/url.hpp"

namespace models {
namespace {

using nlohmann::json;

std::vector<Provider> derived_from_cloud_model(const Workspace& ws) {
  const CloudModel cm = read_cloud_model(ws);
  if (!normalize_model_endpoint(cm.endpoint)) return {};
  Provider p;
  // The derived provider is rebuilt on each load, so its id is fixed: measurements and failures
  // stored under it keep matching.
  p.id = "provider-1";
  p.name = provider_name_from_host(cm.endpoint);
  p.endpoint = cm.endpoint;
  return {std::move(p)};
}

}  // namespace

// Keeps a failed read apart from an empty list, which matters to a caller that writes the list
// back.
workspace::WsResult<std::vector<Provider>> load_cloud_providers_checked(const Workspace& ws) {
  auto stored = read_setting<std::vector<Provider>>(ws, kProvidersKey);
  if (!stored) return workspace::fail(std::move(stored).error());
  if (*stored && !(*stored)->empty()) return std::move(**stored);
  return derived_from_cloud_model(ws);
}

std::vector<Provider> load_cloud_providers(const Workspace& ws) {
  auto stored = setting_or_empty<std::vector<Provider>>(ws, kProvidersKey);
  if (!stored.empty()) return stored;
  return derived_from_cloud_model(ws);
}

std::string provider_name_from_host(std::string_view endpoint) {
  auto url = pelmora::parse_url(endpoint);
  if (!url || url->host.empty()) return "ارائه‌دهنده";
  if (url->host.find("avalai") != std::string::npos) return "AvalAI";
  return url->host;
}

// The argument must already be normalised, since only the stored side is normalised here. Disabled
// providers match too.
std::optional<std::string> provider_id_for_endpoint(const Workspace& ws, std::string_view normalized) {
  for (const Provider& p : load_cloud_providers(ws)) {
    auto n = normalize_model_endpoint(p.endpoint);
    if (n && *n == normalized) return p.id;
  }
  return std::nullopt;
}

void record_failure(const Workspace& ws, const ModelRef& pair) {
  (void)update_setting_leniently<std::vector<ModelRef>>(ws, kFailedKey, [&](std::vector<ModelRef>& failed) {
    // Each pair is listed once; returning false reports that nothing changed.
    for (const ModelRef& f : failed)
      if (f == pair) return false;
    failed.push_back(pair);
    return true;
  });
}

bool discovery_due(const Workspace& ws, std::int64_t now) {
  bool any = false;
  for (const Provider& p : load_cloud_providers(ws)) any = any || p.enabled;
  if (!any) return false;
  auto read = read_setting<Discovery>(ws, kDiscoveryKey);
  // A missing or unreadable record counts as due.
  if (!read || !*read) return true;
  // A gap of 86400 seconds is not yet due, 86401 is.
  return now - (*read)->at >= 86401;
}

const Provider* find_provider(const std::vector<Provider>& providers, std::string_view id) noexcept {
  for (const Provider& p : providers)
    if (p.id == id) return &p;
  return nullptr;
}

const Provider* find_enabled_provider(const std::vector<Provider>& providers, std::string_view id) noexcept {
  for (const Provider& p : providers)
    if (p.id == id && p.enabled) return &p;
  return nullptr;
}

std::string utc_date(std::int64_t unix_seconds) {
  using namespace std::chrono;
  // floor rounds towards the past, so -1 gives 1969-12-31; truncating would give 1970-01-01.
  const year_month_day ymd{floor<days>(sys_seconds{seconds{unix_seconds}})};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace models
