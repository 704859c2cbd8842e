#include "models/state.hpp"

#include <chrono>
#include <cstdio>

#include "core/text.hpp"
#include "models/endpoint.hpp"
#include "models/settings.hpp"
#include "pelmora/url.hpp"

namespace models {
namespace {

using nlohmann::json;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

const json* member(const json& o, std::string_view name) {
  if (!o.is_object()) return nullptr;
  const auto& obj = o.get_ref<const json::object_t&>();
  const auto it = obj.find(name);
  return it == obj.end() ? nullptr : &it->second;
}

std::optional<double> number_at(const json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::vector<Provider> derived_from_cloud_model(const Workspace& ws) {
  const CloudModel cm = read_cloud_model(ws);
  if (!normalize_model_endpoint(cm.endpoint)) return {};
  Provider p;
  p.id = "provider-1";
  p.name = provider_name_from_host(cm.endpoint);
  p.endpoint = cm.endpoint;
  return {std::move(p)};
}

}  // namespace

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

std::optional<std::string> provider_id_for_endpoint(const Workspace& ws, std::string_view normalized) {
  for (const Provider& p : load_cloud_providers(ws)) {
    auto n = normalize_model_endpoint(p.endpoint);
    if (n && *n == normalized) return p.id;
  }
  return std::nullopt;
}

void record_failure(const Workspace& ws, const ModelRef& pair) {
  (void)update_setting_leniently<std::vector<ModelRef>>(ws, kFailedKey, [&](std::vector<ModelRef>& failed) {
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
  if (!read || !*read) return true;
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

std::optional<ModelInfo> model_info_from_entry(std::string_view provider, const json& entry, std::string_view today) {
  const json* id_value = member(entry, "id");
  if (id_value == nullptr || !id_value->is_string()) return std::nullopt;
  const std::string& raw_id = id_value->get_ref<const std::string&>();
  const std::string_view id = core::trim_white_space(raw_id);
  if (id.empty() || core::scalar_count(id) > 200) return std::nullopt;
  const std::string lower = ascii_lower(id);
  if (contains_any(lower, {"embed", "tts", "whisper", "transcri", "moderation", "rerank", "audio", "realtime", "search",
                           "ocr", "guard", "-code", "coder", "video", "sora", "veo"}))
    return std::nullopt;

  std::vector<std::string_view> endpoints;
  if (const json* e = member(entry, "supported_endpoints"); e != nullptr && e->is_array())
    for (const json& item : *e)
      if (item.is_string()) endpoints.push_back(item.get_ref<const std::string&>());
  const auto lists = [&](std::string_view path) {
    for (std::string_view e : endpoints)
      if (e == path) return true;
    return false;
  };

  ModelInfo m;
  m.provider = std::string(provider);
  m.id = std::string(id);
  if (const json* mode = member(entry, "mode"); mode != nullptr && mode->is_string()) {
    const std::string& text = mode->get_ref<const std::string&>();
    if (text != "chat" && text != "image_generation") return std::nullopt;
    m.mode = text;
  } else {
    const bool picture = contains_any(lower, {"image", "dall-e", "flux", "imagen", "seedream", "kontext", "z-image"});
    m.mode = picture ? "image_generation" : "chat";
  }

  if (m.mode == "image_generation") {
    if (!endpoints.empty()) {
      m.generate = lists("/v1/images/generations");
      m.edit = lists("/v1/images/edits");
    } else {
      m.generate = true;
      m.edit = contains_any(lower, {"gpt-image", "kontext"}) || lower.find("edit") != std::string::npos;
    }
  } else {
    const json* sv = member(entry, "supports_vision");
    m.vision = sv != nullptr && sv->is_boolean()
                   ? sv->get<bool>()
                   : contains_any(lower, {"gpt-4o", "gpt-4.1", "gpt-5", "gemini", "claude", "-vl", "vision"});
    if (!endpoints.empty() && !lists("/v1/chat/completions")) return std::nullopt;
    if (const json* rs = member(entry, "supports_response_schema"); rs != nullptr && rs->is_boolean()) {
      m.json = rs->get<bool>();
    } else if (!endpoints.empty() || sv != nullptr) {
      const VendorFamily f = model_vendor_family(m.id);
      m.json = f == VendorFamily::anthropic || f == VendorFamily::openai || f == VendorFamily::google;
    } else {
      m.json = true;
    }
  }
  m.transparent = m.edit && lower.find("gpt-image") != std::string::npos;
  if (const json* d = member(entry, "deprecation_date"); d != nullptr && d->is_string()) {
    const std::string& date = d->get_ref<const std::string&>();
    m.deprecated = !date.empty() && std::string_view(date) <= today;
  }
  if (const json* pricing = member(entry, "pricing")) {
    m.price_in = number_at(member(*pricing, "input"));
    m.price_out = number_at(member(*pricing, "output"));
  }
  m.per_image = number_at(member(entry, "output_cost_per_image"));
  return m;
}

std::string model_match_key(std::string_view id) {
  std::string_view s = core::is_valid_utf8(id) ? core::trim_white_space(id) : id;
  while (!s.empty() && s.back() == '*') s.remove_suffix(1);
  if (core::is_valid_utf8(s)) s = core::trim_white_space(s);
  if (const auto open = s.find(" ("); open != std::string_view::npos && s.ends_with(")")) s = s.substr(0, open);
  std::string key = ascii_lower(s);
  for (char& c : key)
    if (c == '.') c = '-';
  return key;
}

std::vector<ModelInfo> merge_model_list(std::vector<ModelInfo> input) {
  std::vector<ModelInfo> out;
  std::vector<std::string> keys;
  out.reserve(input.size());
  for (ModelInfo& m : input) {
    std::string key = model_match_key(m.id);
    std::size_t found = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) {
        found = i;
        break;
      }
    if (found == keys.size()) {
      out.push_back(std::move(m));
      keys.push_back(std::move(key));
    } else if (m.id == key && out[found].id != key) {
      out[found] = std::move(m);
    }
  }
  return out;
}

VendorFamily model_vendor_family(std::string_view id) noexcept {
  const auto starts = [&](std::string_view prefix) {
    if (id.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = id[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts("claude") || starts("anthropic.")) return VendorFamily::anthropic;
  if (starts("gpt-") || starts("o3") || starts("o4")) return VendorFamily::openai;
  if (starts("gemini")) return VendorFamily::google;
  if (starts("qwen") || starts("deepseek") || starts("glm")) return VendorFamily::open_weight;
  return VendorFamily::other;
}

std::string utc_date(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(sys_seconds{seconds{unix_seconds}})};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace models
