#pragma once
// The rules every part of the routing applies to a model server's address and key, the single
// cloud model setting and the text-model mode, and the developer switches.

#include <optional>
#include <string>
#include <string_view>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// PELMORA_STUDIO_DEVELOPER is exactly "1"; read anew at every call.
bool developer_switch();
// The developer switch and PELMORA_STUDIO_SYNC_PULL_ONLY exactly "1".
bool sync_pull_only();

// "http" to localhost, an IPv4 address in 127.0.0.0/8 or ::1; false for anything that does not parse.
bool is_local_http_url(std::string_view url);

// The base address the studio stores keys under and sends requests to, in the letters the person
// typed: trimmed, trailing "/" removed, one trailing "/v1" cut; https, or http on this PC; a host;
// no user name, password, query or fragment; at most 200 characters. None when not acceptable.
std::optional<std::string> normalize_model_endpoint(std::string_view text);

// The host of an endpoint as the URL parser gives it, or the whole text when it has none.
std::string endpoint_host(std::string_view text);

// The key kept for an endpoint (under `model_key_name`), none when none is kept; a store failure is
// "secret.store".
Result<std::optional<std::string>> read_model_key(const Secrets& secrets, std::string_view endpoint);

// The server speaks the Messages API: `api` is exactly "anthropic", or the endpoint's host is
// `anthropic_host`.
bool is_anthropic_api(std::string_view api, std::string_view endpoint, std::string_view anthropic_host);

// The "cloud_model" setting; the default record when absent or unreadable.
CloudModel read_cloud_model(const Workspace& ws);
// "auto", "cloud" or "local": the stored preference while the developer switch is on, else "cloud".
std::string text_model_mode(const Workspace& ws);

// An API key trimmed: not empty, at most 4096 characters, no white space or control character
// inside; else "model.key_invalid".
Result<std::string> check_api_key(std::string_view key);

}  // namespace models
