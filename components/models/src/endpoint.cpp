/*
 * Decides what counts as a usable model endpoint and API key. normalize_model_endpoint reduces an
 * endpoint to one form, which is used for comparing and also names its key in the store, so
 * read_model_key has to be given that form. The developer switches are environment variables, read
 * anew at each call.
 */
#include "models/endpoint.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "models/settings.hpp"
#include "pelmora/url.hpp"

namespace models {
namespace {

// Only the exact text "1" turns a switch on; "true" or "10" leave it off.
bool env_is_one(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] == '1' && v[1] == '\0';
}

}  // namespace

bool developer_switch() { return env_is_one("PELMORA_STUDIO_DEVELOPER"); }

bool sync_pull_only() { return developer_switch() && env_is_one("PELMORA_STUDIO_SYNC_PULL_ONLY"); }

bool is_local_http_url(std::string_view url) {
  auto parsed = pelmora::parse_url(url);
  return parsed && parsed->scheme == "http" && pelmora::is_loopback_host(*parsed);
}

std::optional<std::string> normalize_model_endpoint(std::string_view text) {
  if (!core::is_valid_utf8(text)) return std::nullopt;
  std::string_view s = core::trim_white_space(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  // Runs after the trailing slashes are gone, so "/v1/" is removed as well as "/v1".
  if (s.size() >= 3 && s.ends_with("/v1")) s.remove_suffix(3);
  auto url = pelmora::parse_url(s);
  if (!url) return std::nullopt;
  if (url->scheme != "https" && !(url->scheme == "http" && pelmora::is_loopback_host(*url))) return std::nullopt;
  // Callers append a path to the result, and a query or fragment would swallow it.
  if (url->host.empty() || !url->username.empty() || !url->password.empty() || url->query || url->fragment)
    return std::nullopt;
  // Counts Unicode scalars of the shortened text, not bytes.
  if (core::scalar_count(s) > 200) return std::nullopt;
  // The endpoint's key is kept under a name made of it: one that the key store cannot hold (a NUL,
  // too many bytes) would give a connection whose key can be neither kept nor read.
  if (!secret_store::credential_entry(secret_store::kSecretService, secret_store::model_key_name(s))) return std::nullopt;
  return std::string(s);
}

std::string endpoint_host(std::string_view text) {
  if (auto url = pelmora::parse_url(text); url && !url->host.empty()) return url->host;
  return std::string(text);
}

// An error means that the store failed; success with nullopt means that it holds no key for this
// endpoint. A returned key is the caller's to wipe.
Result<std::optional<std::string>> read_model_key(const Secrets& secrets, std::string_view endpoint) {
  auto got = secrets.get(secret_store::model_key_name(endpoint));
  if (!got) return core::unexpected(Error(Error::SecretStore));
  return std::move(*got);
}

bool is_anthropic_api(std::string_view api, std::string_view endpoint, std::string_view anthropic_host) {
  if (api == "anthropic") return true;
  auto url = pelmora::parse_url(endpoint);
  return url && !url->host.empty() && url->host == anthropic_host;
}

CloudModel read_cloud_model(const Workspace& ws) { return setting_or_empty<CloudModel>(ws, kCloudModelKey); }

// The stored preference has an effect only while the developer switch is on.
std::string text_model_mode(const Workspace& ws) {
  if (!developer_switch()) return "cloud";
  return read_cloud_model(ws).preference;
}

Result<std::string> check_api_key(std::string_view key) {
  if (!core::is_valid_utf8(key)) return core::unexpected(Error(Error::ModelKeyInvalid));
  const std::string_view trimmed = core::trim_white_space(key);
  if (trimmed.empty() || core::scalar_count(trimmed) > 4096) return core::unexpected(Error(Error::ModelKeyInvalid));
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t c = core::next_scalar(trimmed, pos);
    // Outer white space was trimmed above, but inside the key it is refused: the key travels in a
    // request header, where a line break would end the value.
    if (core::is_white_space(c) || core::is_control(c)) return core::unexpected(Error(Error::ModelKeyInvalid));
  }
  // A key the store cannot hold is refused as a key, before the store is asked.
  if (!secret_store::check_secret_value(trimmed)) return core::unexpected(Error(Error::ModelKeyInvalid));
  return std::string(trimmed);
}

}  // namespace models
