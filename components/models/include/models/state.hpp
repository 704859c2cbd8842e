#pragma once
// The person's provider connections and what the studio learned about their models, all kept in
// the workspace settings and read afresh at every use: the readers, the reading of one entry of a
// provider's model list, the duplicate rule and the small operations other parts call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// "cloud_providers" as stored when it holds connections; otherwise the one connection "provider-1"
// derived from the "cloud_model" setting's endpoint when it normalises; otherwise none. Never fails.
std::vector<Provider> load_cloud_providers(const Workspace& ws);
// The same, telling a failure of the store apart (for the commands that write the list back).
workspace::WsResult<std::vector<Provider>> load_cloud_providers_checked(const Workspace& ws);

// "AvalAI" for a host containing "avalai", else the host; "ارائه‌دهنده" without a host.
std::string provider_name_from_host(std::string_view endpoint);
// The id of the first connection whose endpoint normalises to exactly `normalized`.
std::optional<std::string> provider_id_for_endpoint(const Workspace& ws, std::string_view normalized);
// Adds the pair to "cloud_failed" unless it is there; a failed write is ignored.
void record_failure(const Workspace& ws, const ModelRef& pair);
// At least one enabled connection, and no discovery recorded in the last 86400 seconds.
bool discovery_due(const Workspace& ws, std::int64_t now);

const Provider* find_provider(const std::vector<Provider>& providers, std::string_view id) noexcept;
const Provider* find_enabled_provider(const std::vector<Provider>& providers, std::string_view id) noexcept;

// One entry of a provider's model list as a model of connection `provider`, or none. `today` is
// the UTC date "YYYY-MM-DD".
std::optional<ModelInfo> model_info_from_entry(std::string_view provider, const nlohmann::json& entry,
                                               std::string_view today);
// The id trimmed, trailing "*" removed, a trailing " (...)" cut, ASCII lower case, "." as "-".
std::string model_match_key(std::string_view id);
// One connection's models freed of duplicates by their match key; an exact key replaces a kept
// model whose id is not.
std::vector<ModelInfo> merge_model_list(std::vector<ModelInfo> models);

enum class VendorFamily : std::uint8_t { anthropic, openai, google, open_weight, other };
VendorFamily model_vendor_family(std::string_view id) noexcept;

// The UTC date of a Unix time as "YYYY-MM-DD".
std::string utc_date(std::int64_t unix_seconds);

}  // namespace models
