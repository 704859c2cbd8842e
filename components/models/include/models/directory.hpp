#pragma once
// The directory of outside providers: nine compiled in, replaced or extended by the list stored
// under "provider_directory", and the two conversions that bring a provider's model list into the
// form the model reader expects.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// The compiled-in directory text.
std::string_view builtin_directory_text() noexcept;
// A directory text read as entries; empty when it does not read.
std::vector<DirectoryEntry> read_directory(std::string_view text);

// The host's built-in entries with the stored ones: a stored entry replaces, in its place, the
// first entry with the same normalised endpoint, or is appended. Never fails.
std::vector<DirectoryEntry> load_provider_directory(const Workspace& ws, RoutingHost& host);
// The directory's name of an endpoint, else its host, else "ارائه‌دهنده".
std::string provider_name_for_endpoint(const Workspace& ws, RoutingHost& host, std::string_view endpoint);
// Both normalise and the normalised texts are equal.
bool same_endpoint(std::string_view a, std::string_view b);

// An entry that describes a model by `architecture` and per-token prices gets `mode`,
// `supports_vision` and `pricing` per million tokens.
void normalize_model_metadata(nlohmann::json& entry);
// Each model entry takes the members it lacks from the first metadata entry of its id.
void merge_model_metadata(std::vector<nlohmann::json>& entries, const std::vector<nlohmann::json>& metadata);

}  // namespace models
