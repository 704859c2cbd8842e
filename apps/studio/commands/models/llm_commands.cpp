/*
 * Keeps the one cloud model setting, files its API key in the secret store, and uses both to call
 * the endpoint. The key is filed under the normalised endpoint, not under the setting, so reading,
 * storing and deleting it all begin with the same normalisation. The test and list commands build
 * a route that carries the key and wipe it as soon as the call has returned. The commands that
 * change the setting or the key answer with a freshly read view, which tells whether a key is kept
 * without holding it.
 */
#include "commands/models/llm_commands.hpp"

#include <algorithm>
#include <chrono>

#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "models/endpoint.hpp"
#include "models/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// At most 200 characters, no white space and no control character.
bool is_model_name(std::string_view model) {
  // The limit counts characters, not bytes: 200 two-byte letters pass although they take 400
  // bytes.
  if (core::scalar_count(model) > 200) return false;
  // next_scalar moves pos past the character it decodes, so the loop header has no step of its
  // own.
  for (std::size_t pos = 0; pos < model.size();) {
    const char32_t c = core::next_scalar(model, pos);
    if (core::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  // An empty name passes, since the loop body never runs; cloud_model_save relies on this to clear
  // the model.
  return true;
}

}  // namespace

// A stored endpoint that does not normalise is reported as not configured, not as invalid. Callers
// use the returned form to name the key, so they must not build that name from the raw setting.
core::Result<std::string, CommandError> cloud_model_endpoint(const workspace::Workspace& ws) {
  auto normalized = models::normalize_model_endpoint(models::read_cloud_model(ws).endpoint);
  if (!normalized) return core::unexpected(CommandError(Ipc::CloudModelNotConfigured));
  return std::move(*normalized);
}

// The returned route holds the key itself, so the caller has to wipe it on each way out, early
// returns included.
core::Result<models::LlmRoute, CommandError> cloud_model_route(const workspace::Workspace& ws, const Secrets& secrets,
                                                               models::RoutingHost& host) {
  auto endpoint = PELMORA_TRY(cloud_model_endpoint(ws));
  auto key = PELMORA_TRY(models::read_model_key(secrets, endpoint));
  const models::CloudModel cm = models::read_cloud_model(ws);
  models::LlmRoute route;
  // Both tests read endpoint, so they have to run before it is moved into the route.
  route.remote = !models::is_local_http_url(endpoint);
  route.anthropic = models::is_anthropic_api("", endpoint, host.anthropic_host());
  route.endpoint = std::move(endpoint);
  route.key = std::move(key);
  // Without a model the route is still returned: listing works without one, while the test call
  // refuses.
  if (!cm.model.empty()) route.model = cm.model;
  return route;
}

// An endpoint that does not normalise gives a view with key_saved false instead of an error, so a
// stored value of that kind can still be shown.
core::Result<models::CloudModelStatus, CommandError> cloud_model_view(const workspace::Workspace& ws,
                                                                      const Secrets& secrets) {
  const models::CloudModel cm = models::read_cloud_model(ws);
  models::CloudModelStatus view{cm.endpoint, cm.model, cm.preference, false};
  if (auto normalized = models::normalize_model_endpoint(cm.endpoint)) {
    // A failure to read the secret store fails the whole view, so it is not mistaken for "no key
    // kept".
    auto key = PELMORA_TRY(models::read_model_key(secrets, *normalized));
    view.key_saved = key.has_value();
    // Only the presence of the key matters here, so the copy is wiped at once.
    if (key) secret_store::wipe_secret(*key);
  }
  return view;
}

core::Result<models::CloudModelStatus, CommandError> cloud_model_status(workspace::Workspace& ws, Secrets& secrets) {
  return cloud_model_view(ws, secrets);
}

// Replaces the whole record; an empty endpoint or model is accepted and clears that field. The key
// is not moved: after a change of endpoint the view looks under the new name, and the former key
// stays under the old one.
core::Result<models::CloudModelStatus, CommandError> cloud_model_save(workspace::Workspace& ws, Secrets& secrets,
                                                                      std::string endpoint, std::string model,
                                                                      std::string preference) {
  // e and m are views into the arguments, which must stay unchanged until the record has copied
  // them.
  const std::string_view e = core::trim_white_space(endpoint);
  const std::string_view m = core::trim_white_space(model);
  // Normalising serves only as a check here; the endpoint is stored as typed, without its outer
  // spaces. The preference must match exactly, so "Auto" is refused.
  const bool valid = is_model_name(m) && (e.empty() || models::normalize_model_endpoint(e)) &&
                     (preference == "auto" || preference == "cloud" || preference == "local");
  if (!valid) return core::unexpected(CommandError(Ipc::CloudModelInvalid));
  const models::CloudModel record{std::string(e), std::string(m), preference};
  if (auto w = workspace::set_setting(ws, models::kCloudModelKey, record); !w)
    return core::unexpected(models::workspace_error(w.error()));
  return cloud_model_view(ws, secrets);
}

core::Result<models::CloudModelStatus, CommandError> cloud_model_set_key(workspace::Workspace& ws, Secrets& secrets,
                                                                         std::string key) {
  auto endpoint = cloud_model_endpoint(ws);
  // Starts as the error to return and is replaced only when there is an endpoint to file the key
  // under.
  models::Result<std::string> checked = core::unexpected(CommandError(Ipc::CloudModelNotConfigured));
  if (endpoint) checked = models::check_api_key(key);
  // Wiped before the result is looked at, so a refused key is cleared as well.
  secret_store::wipe_secret(key);
  if (!checked) return core::unexpected(checked.error());
  // The outcome is kept as a bool so that the checked copy can be wiped ahead of both returns.
  const bool stored = secrets.set(secret_store::model_key_name(*endpoint), *checked).has_value();
  secret_store::wipe_secret(*checked);
  if (!stored) return core::unexpected(CommandError(Ipc::SecretStore));
  return cloud_model_view(ws, secrets);
}

// The setting stays; only the key goes. Provider connections name their keys with model_key_name
// too, so one with the same normalised endpoint uses this very entry.
core::Result<models::CloudModelStatus, CommandError> cloud_model_clear_key(workspace::Workspace& ws, Secrets& secrets) {
  auto endpoint = PELMORA_TRY(cloud_model_endpoint(ws));
  if (!secrets.remove(secret_store::model_key_name(endpoint))) return core::unexpected(CommandError(Ipc::SecretStore));
  return cloud_model_view(ws, secrets);
}

core::Result<models::TestSeconds, CommandError> cloud_model_test(workspace::Workspace& ws, Secrets& secrets,
                                                                 models::RoutingHost& host) {
  auto route = PELMORA_TRY(cloud_model_route(ws, secrets, host));
  const auto wipe = [&] { models::wipe_route(route); };
  // The route already carries the key at this point, so this early return has to wipe it too.
  if (!route.model) {
    wipe();
    return core::unexpected(CommandError(Ipc::CloudModelNotConfigured));
  }
  const nlohmann::json messages = nlohmann::json::array({{{"role", "user"}, {"content", "فقط بنویس: آماده"}}});
  // The steady clock keeps a change of the system time during the call out of the measured
  // seconds.
  const auto started = std::chrono::steady_clock::now();
  auto answer = models::cloud_chat_call(host, route, messages, 0, false);
  const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - started;
  wipe();
  if (!answer) return core::unexpected(answer.error());
  return models::TestSeconds{elapsed.count()};
}

core::Result<std::vector<std::string>, CommandError> cloud_model_list(workspace::Workspace& ws, Secrets& secrets,
                                                                      models::RoutingHost& host) {
  auto route = PELMORA_TRY(cloud_model_route(ws, secrets, host));
  auto ids = models::list_endpoint_models(host, route);
  // Wiped before ids is examined, so success and failure both clear the key.
  models::wipe_route(route);
  if (!ids) return core::unexpected(ids.error());
  // Strings compare by byte value, so upper case sorts before lower case: "Zeta" comes before
  // "alpha".
  std::stable_sort(ids->begin(), ids->end());
  return std::move(*ids);
}

void register_llm_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto host = state<models::RoutingHost>("routing");
  t.task("cloud_model_status", &cloud_model_status, ws, secrets);
  // All three arguments are strings, so a swapped order would still compile and fill the wrong
  // fields.
  t.task("cloud_model_save", &cloud_model_save, ws, secrets, arg<std::string>("endpoint"), arg<std::string>("model"),
         arg<std::string>("preference"));
  t.task("cloud_model_set_key", &cloud_model_set_key, ws, secrets, arg<std::string>("key"));
  t.task("cloud_model_clear_key", &cloud_model_clear_key, ws, secrets);
  t.task("cloud_model_test", &cloud_model_test, ws, secrets, host);
  t.task("cloud_model_list", &cloud_model_list, ws, secrets, host);
}

}  // namespace studio
