/*
 * Validates model registries and connection requests, and turns JSON entries into ModelConnection
 * values. The checks return a plain bool and change nothing. Endpoint checks meet in
 * is_valid_model_url, where the mode given with the URL takes part in the verdict.
 */
#include "pelmora/model_records.hpp"

#include <set>

#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// 1 to 200 bytes with no code point below 32 and no 127.
bool is_registry_text(std::string_view s) noexcept {
  if (s.empty() || s.size() > 200) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool is_name_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

}  // namespace

nlohmann::json registry_to_json(const Registry& registry) { return pjson::to_value(registry); }

bool is_valid_model_url(std::string_view url, std::string_view mode) { return is_endpoint_url(url, mode); }

bool is_valid_registry(const Registry& registry) {
  if (registry.version != 1 || registry.providers.size() > 10 || registry.models.size() > 500) return false;
  // Holds views into registry.providers, so it must not outlive the registry. Models and choices
  // are matched against it by exact endpoint text, which is why providers are walked first.
  std::set<std::string_view> endpoints;
  for (const RegistryProvider& p : registry.providers) {
    // Both length limits count: 60 four-byte characters are 240 bytes and fail the 200-byte limit,
    // while 61 ASCII letters fail the limit of 60.
    if (!is_valid_model_url(p.endpoint, "byok") || !is_registry_text(p.name) || !core::is_valid_utf8(p.name) ||
        core::scalar_count(p.name) > 60)
      return false;
    endpoints.insert(p.endpoint);
  }
  for (const RegistryModel& m : registry.models)
    if (!is_registry_text(m.id) || !endpoints.contains(m.endpoint)) return false;
  for (const auto& [task, choice] : registry.choices)
    if (!is_registry_text(choice.model) || !endpoints.contains(choice.endpoint)) return false;
  return true;
}

bool is_connection_name(std::string_view text) noexcept {
  if (text.empty() || text.size() > 100) return false;
  for (char c : text)
    if (!is_name_char(c)) return false;
  return true;
}

// Returns true whatever it finds, so a missing value or another type gives out = false.
bool rules::read_status_active(const nlohmann::json* value, bool& out) {
  out = value != nullptr && value->is_string() && value->get_ref<const std::string&>() == "active";
  return true;
}

bool rules::read_health_closed(const nlohmann::json* value, bool& out) {
  out = value != nullptr && value->is_string() && value->get_ref<const std::string&>() == "closed";
  return true;
}

bool rules::connection_endpoint_fits(ModelConnection& connection) {
  return is_valid_model_url(connection.endpoint, connection.mode);
}

std::optional<ModelConnection> read_model_connection(const nlohmann::json& item) {
  return pjson::from_answer<ModelConnection>(item);
}

// Keeps the input order and duplicates; entries that cannot be read vanish without an error, so
// the result may be empty.
std::vector<ModelConnection> filter_valid_connections(const nlohmann::json::array_t& items) {
  std::vector<ModelConnection> out;
  for (const nlohmann::json& item : items)
    if (auto c = read_model_connection(item)) out.push_back(std::move(*c));
  return out;
}

bool is_valid_connection_request(const ConnectionRequest& request) {
  if (!is_connection_name(request.name) || !is_connection_name(request.model_id)) return false;
  bool role = false;
  // The role must equal one entry of kCapabilityRoles exactly, case included.
  for (std::string_view r : kCapabilityRoles) role = role || r == request.role;
  return role && is_valid_model_url(request.endpoint, "byok") && is_clean_text_8k(request.secret);
}

}  // namespace pelmora
