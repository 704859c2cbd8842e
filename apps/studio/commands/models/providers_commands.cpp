/*
 * Keeps the list of provider connections in the workspace settings and their API keys in the
 * secret store, named by normalised endpoint, so connections to one endpoint share a key. A change
 * loads the list, edits it in memory and writes it back whole. The commands that take the app
 * handle queue the background sync and answer without waiting for it, while cloud_sync and
 * cloud_share run the sync in place. List and key are separate stores, so their order counts:
 * adding stores the key before the list, and removing deletes it after the list.
 */
#include "commands/models/providers_commands.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "models/connections.hpp"
#include "models/discovery.hpp"
#include "models/endpoint.hpp"
#include "models/settings.hpp"
#include "models/state.hpp"
#include "models/sync.hpp"
#include "models/sync_view.hpp"
#include "models/view.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
using models::Provider;

core::Unexpected<CommandError> refuse(ipc::IpcErrorVariant v) { return core::unexpected(CommandError(v)); }
core::Unexpected<CommandError> ws_error(const workspace::WorkspaceError& e) {
  return core::unexpected(models::workspace_error(e));
}

// "provider-" and the 32 hexadecimal digits of a fresh random UUID.
std::string new_provider_id() {
  std::string uuid = core::uuid_v4();
  // A UUID in text form has four dashes; without them 36 characters become 32, and the whole id is
  // 41 long.
  std::erase(uuid, '-');
  return "provider-" + uuid;
}

// Trimming comes before the cut, so leading spaces do not use up the 60 characters. A name of
// spaces only comes out empty, and the callers then take a name from the host.
std::string display_name(std::string_view name) {
  return std::string(core::truncate_scalars(core::trim_white_space(name), 60));
}

// normal must already be normalised, as it is compared as it stands. A stored endpoint that does
// not normalise matches nothing.
bool same_normal_form(const Provider& p, const std::string& normal) {
  const auto n = models::normalize_model_endpoint(p.endpoint);
  return n && *n == normal;
}

// Replaces the stored list, so callers must pass each connection they mean to keep, not only the
// changed one.
workspace::WsResult<void> save_providers(const workspace::Workspace& ws, const std::vector<Provider>& list) {
  return workspace::set_setting(ws, models::kProvidersKey, list);
}

// The view once a change has been made: the background sync starts first.
CloudViewResult changed(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets, models::RoutingHost& host) {
  // The sync is only queued, so the view built next may still show the models from before the
  // change.
  background_model_sync(app);
  return models::cloud_view(ws, secrets, host);
}

}  // namespace

void background_model_sync(AppHandle& app) {
  // Shared ownership goes to the queue, because the run can outlast this call and the references
  // its caller holds.
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  auto host = app.state().try_get_shared<models::RoutingHost>();
  if (!ws || !secrets || !host) return;
  // The callback keeps a reference to app, so the handle has to outlive the queued run.
  models::queue_model_sync(std::move(ws), std::move(secrets), std::move(host), [&app](const models::SyncView& view) {
    if (view.error) core::log::warn("studio_lib::commands::model_sync", "model sync failed: {}", *view.error);
    emit_event(app, events::cloud_sync);
  });
}

CloudViewResult cloud_status(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host) {
  return models::cloud_view(ws, secrets, host);
}

// Adding an endpoint that is already listed makes no second connection: the first match is
// enabled, takes the new API kind and keeps its name, and the new key replaces the one kept for
// the endpoint.
CloudViewResult cloud_provider_add(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host,
                                   std::string name, std::string endpoint, std::string key,
                                   std::optional<std::string> api) {
  // Any value other than exactly "anthropic" becomes the empty kind, without an error.
  const std::string kind = api && *api == "anthropic" ? "anthropic" : "";
  // The checked key is a string of its own, so there are two to clear: the argument on the next
  // line and the result through the guard below.
  auto checked = models::check_api_key(key);
  secret_store::wipe_secret(key);
  if (!checked) return core::unexpected(checked.error());
  // Clears the checked key on each return below. It holds a reference, so checked has to be
  // declared before it.
  struct Wipe {
    std::string& s;
    ~Wipe() { secret_store::wipe_secret(s); }
  } wipe{*checked};
  // trimmed is what gets stored and shown; normal serves to compare endpoints and to name the key.
  const std::string trimmed(core::trim_white_space(endpoint));
  const auto normal = models::normalize_model_endpoint(trimmed);
  if (!normal) return refuse(Ipc::CloudModelInvalid);
  // A failed load ends the command: going on with an empty list would write it over the stored
  // one.
  auto list = models::load_cloud_providers_checked(ws);
  if (!list) return ws_error(list.error());
  const std::string shown = display_name(name);
  const auto existing = std::find_if(list->begin(), list->end(), [&](const Provider& p) { return same_normal_form(p, *normal); });
  if (existing != list->end()) {
    existing->enabled = true;
    existing->api = kind;
  } else {
    // At most ten connections: with 9 stored a tenth is added, with 10 the add is refused. Adding
    // a listed endpoint again does not reach this test.
    if (list->size() > 9) return refuse(Ipc::CloudTooManyProviders);
    Provider p;
    p.id = new_provider_id();
    p.name = shown.empty() ? models::provider_name_from_host(trimmed) : shown;
    p.endpoint = trimmed;
    p.api = kind;
    list->push_back(std::move(p));
  }
  // The key first: a key that cannot be kept leaves no connection behind.
  if (!secrets.set(secret_store::model_key_name(*normal), *checked)) return refuse(Ipc::SecretStore);
  if (auto w = save_providers(ws, *list); !w) return ws_error(w.error());
  // The key belongs to the endpoint, so the key version is raised for each connection that shares
  // it, not only for the one just added or enabled.
  for (const Provider& p : *list)
    if (same_normal_form(p, *normal)) models::bump_key_version(ws, p.id);
  return changed(app, ws, secrets, host);
}

// Edits the connection with this id, or creates one when the id is absent or unknown; a new
// connection gets a generated id, not the one sent. Unlike adding, this does not look for another
// connection with the same endpoint, so two may share one. No key is touched: a changed endpoint
// uses whatever key is kept under its own name.
CloudViewResult cloud_provider_save(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                    models::RoutingHost& host, std::optional<std::string> id, std::string name,
                                    std::string endpoint, bool enabled) {
  std::string shown = display_name(name);
  const std::string trimmed(core::trim_white_space(endpoint));
  if (!models::normalize_model_endpoint(trimmed)) return refuse(Ipc::CloudModelInvalid);
  auto list = models::load_cloud_providers_checked(ws);
  if (!list) return ws_error(list.error());
  if (shown.empty()) shown = models::provider_name_from_host(trimmed);
  // end() stands for both "no id" and "id not found", so the one test below chooses between
  // editing and creating.
  const auto existing = id ? std::find_if(list->begin(), list->end(), [&](const Provider& p) { return p.id == *id; })
                           : list->end();
  if (existing != list->end()) {
    existing->name = std::move(shown);
    existing->endpoint = trimmed;
    existing->enabled = enabled;
    // Cleared on each edit, even when only the enabled flag changes.
    existing->origin.clear();
  } else {
    // The same limit of ten as in cloud_provider_add; editing still works when the list is full.
    if (list->size() >= 10) return refuse(Ipc::CloudTooManyProviders);
    Provider p;
    p.id = new_provider_id();
    p.name = std::move(shown);
    p.endpoint = trimmed;
    p.enabled = enabled;
    list->push_back(std::move(p));
  }
  if (auto w = save_providers(ws, *list); !w) return ws_error(w.error());
  return changed(app, ws, secrets, host);
}

// Only this connection's flag changes; the others keep theirs, so several can be preferred at
// once.
CloudViewResult cloud_provider_prefer(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                      models::RoutingHost& host, std::string id, bool preferred) {
  auto list = models::load_cloud_providers_checked(ws);
  if (!list) return ws_error(list.error());
  const auto found = std::find_if(list->begin(), list->end(), [&](const Provider& p) { return p.id == id; });
  if (found == list->end()) return refuse(Ipc::CloudModelNotConfigured);
  found->preferred = preferred;
  if (auto w = save_providers(ws, *list); !w) return ws_error(w.error());
  return changed(app, ws, secrets, host);
}

CloudViewResult cloud_provider_set_key(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                       models::RoutingHost& host, std::string id, std::string key) {
  // Wipes the argument on each way out, including an unknown id and the early return inside
  // PELMORA_TRY.
  struct Wipe {
    std::string& s;
    ~Wipe() { secret_store::wipe_secret(s); }
  } wipe_argument{key};
  // This list is read and not written back, so the loader without an error result serves here. If
  // it comes back empty, the id is not found and the command refuses.
  const auto list = models::load_cloud_providers(ws);
  // p points into list, which must stay alive and unchanged while p is used.
  const Provider* p = models::find_provider(list, id);
  if (p == nullptr) return refuse(Ipc::CloudModelNotConfigured);
  const auto normal = models::normalize_model_endpoint(p->endpoint);
  if (!normal) return refuse(Ipc::CloudModelInvalid);
  auto checked = PELMORA_TRY(models::check_api_key(key));
  const bool stored = secrets.set(secret_store::model_key_name(*normal), checked).has_value();
  secret_store::wipe_secret(checked);
  if (!stored) return refuse(Ipc::SecretStore);
  // Storing the key replaced it for the other connections of this endpoint too, so their versions
  // are raised as well.
  for (const Provider& q : models::load_cloud_providers(ws))
    if (same_normal_form(q, *normal)) models::bump_key_version(ws, q.id);
  return changed(app, ws, secrets, host);
}

// Clears three things in turn: the connection, the models listed for it, and its key. A failure
// stops there and leaves the earlier steps done. An unknown id is no error: the list is written
// back as it was, and models still listed under that id are removed.
CloudViewResult cloud_provider_remove(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                      models::RoutingHost& host, std::string id) {
  auto list = models::load_cloud_providers_checked(ws);
  if (!list) return ws_error(list.error());
  // The key's name is worked out before the erase, while the connection's endpoint can still be
  // read.
  std::optional<std::string> key_to_delete;
  if (const Provider* p = models::find_provider(*list, id)) {
    const auto normal = models::normalize_model_endpoint(p->endpoint);
    // The key goes only with the last connection that uses it: of two connections on one endpoint,
    // removing the first keeps the key and removing the second deletes it.
    const bool shared_endpoint = normal && std::any_of(list->begin(), list->end(), [&](const Provider& q) {
                                   return q.id != id && same_normal_form(q, *normal);
                                 });
    if (normal && !shared_endpoint) key_to_delete = secret_store::model_key_name(*normal);
  }
  std::erase_if(*list, [&](const Provider& p) { return p.id == id; });
  if (auto w = save_providers(ws, *list); !w) return ws_error(w.error());
  // As with the list, a failed read ends here, so that an empty model list is not written over the
  // stored one.
  auto stored = models::setting_for_update<std::vector<models::ModelInfo>>(ws, models::kModelsKey);
  if (!stored) return ws_error(stored.error());
  std::erase_if(*stored, [&](const models::ModelInfo& m) { return m.provider == id; });
  if (auto w = workspace::set_setting(ws, models::kModelsKey, *stored); !w) return ws_error(w.error());
  // The key goes last: a key that cannot be deleted stays under its endpoint, and no list is lost.
  if (key_to_delete && !secrets.remove(*key_to_delete)) return refuse(Ipc::SecretStore);
  return changed(app, ws, secrets, host);
}

// A task holds one pin, so a new one replaces the old. A blank model removes the pin, and provider
// is then ignored.
CloudViewResult cloud_pin(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host,
                          models::Task task, std::string provider, std::string model) {
  auto pins = models::setting_for_update<models::TaskPins>(ws, models::kPinnedKey);
  if (!pins) return ws_error(pins.error());
  // Clearing skips the lookup, so a pin to a model that has left the list can still be removed.
  if (core::trim_white_space(model).empty()) {
    pins->erase(task);
  } else {
    // Blankness is judged after trimming, but the lookup takes the model as sent: " m1" does not
    // match a listed "m1".
    const auto listed = models::setting_or_empty<std::vector<models::ModelInfo>>(ws, models::kModelsKey);
    const bool known = std::any_of(listed.begin(), listed.end(), [&](const models::ModelInfo& m) {
      return m.provider == provider && m.id == model;
    });
    if (!known) return refuse(Ipc::CloudModelInvalid);
    (*pins)[task] = models::ModelRef{provider, model};
  }
  if (auto w = workspace::set_setting(ws, models::kPinnedKey, *pins); !w) return ws_error(w.error());
  return changed(app, ws, secrets, host);
}

CloudViewResult cloud_discover(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host) {
  auto view = models::cloud_discovery(ws, secrets, host, [&app](const models::DiscoveryProgress& p) {
    emit_event(app, events::cloud_discover_progress, p);
  });
  if (!view) return view;
  // Queued only after a discovery that succeeded. The view was built before this, so it does not
  // reflect the queued run.
  background_model_sync(app);
  return view;
}

// Choosing "cloud" is open to everyone, while "auto" and "local" need the developer switch. An
// unknown mode is refused as invalid first, whether the switch is on or not.
CloudViewResult cloud_mode_set(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host, std::string mode) {
  if (mode != "auto" && mode != "cloud" && mode != "local") return refuse(Ipc::CloudModelInvalid);
  if (mode != "cloud" && !models::developer_switch()) return refuse(Ipc::SettingsLocked);
  // The mode shares its record with the single cloud model, so the record is loaded and one field
  // changed; writing a new one would lose the endpoint and the model.
  auto stored = models::setting_for_update<models::CloudModel>(ws, models::kCloudModelKey);
  if (!stored) return ws_error(stored.error());
  stored->preference = std::move(mode);
  if (auto w = workspace::set_setting(ws, models::kCloudModelKey, *stored); !w) return ws_error(w.error());
  return models::cloud_view(ws, secrets, host);
}

CloudViewResult cloud_sync(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host) {
  (void)models::run_model_sync(ws, secrets, host);
  // The result of the run is dropped, so a failed sync does not fail the command; the answer is
  // what cloud_view reports afterwards.
  return models::cloud_view(ws, secrets, host);
}

// The ownership, endpoint and API checks apply only when sharing is turned on, so a share can be
// withdrawn even after one of them has stopped holding.
CloudViewResult cloud_share(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host, std::string id,
                            bool shared) {
  if (shared && !models::can_share_models(ws, host)) return refuse(Ipc::CloudShareOwnerOnly);
  auto list = models::load_cloud_providers_checked(ws);
  if (!list) return ws_error(list.error());
  const auto found = std::find_if(list->begin(), list->end(), [&](const Provider& p) { return p.id == id; });
  if (found == list->end()) return refuse(Ipc::CloudModelNotConfigured);
  if (shared) {
    const auto normal = models::normalize_model_endpoint(found->endpoint);
    // A local address leads nowhere from another machine, so such a connection cannot be shared.
    if (!normal || models::is_local_http_url(*normal)) return refuse(Ipc::CloudModelInvalid);
    if (models::is_anthropic_api(found->api, *normal, host.anthropic_host())) return refuse(Ipc::CloudShareUnsupported);
  }
  found->shared = shared;
  if (auto w = save_providers(ws, *list); !w) return ws_error(w.error());
  (void)models::run_model_sync(ws, secrets, host);
  // Built after the sync has finished, unlike the view from changed(). The flag is saved by then
  // and stays saved if the sync failed.
  return models::cloud_view(ws, secrets, host);
}

// app() is bound only for the commands that emit events or queue the background sync; the others
// have no handle to do either.
void register_providers_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto host = state<models::RoutingHost>("routing");
  t.task("cloud_status", &cloud_status, ws, secrets, host);
  t.task("cloud_provider_add", &cloud_provider_add, app(), ws, secrets, host, arg<std::string>("name"),
         arg<std::string>("endpoint"), arg<std::string>("key"), arg<std::optional<std::string>>("api"));
  // An absent id is valid here and makes cloud_provider_save create a connection.
  t.task("cloud_provider_save", &cloud_provider_save, app(), ws, secrets, host, arg<std::optional<std::string>>("id"),
         arg<std::string>("name"), arg<std::string>("endpoint"), arg<bool>("enabled"));
  t.task("cloud_provider_prefer", &cloud_provider_prefer, app(), ws, secrets, host, arg<std::string>("id"),
         arg<bool>("preferred"));
  t.task("cloud_provider_set_key", &cloud_provider_set_key, app(), ws, secrets, host, arg<std::string>("id"),
         arg<std::string>("key"));
  t.task("cloud_provider_remove", &cloud_provider_remove, app(), ws, secrets, host, arg<std::string>("id"));
  t.task("cloud_pin", &cloud_pin, app(), ws, secrets, host, arg<models::Task>("task"), arg<std::string>("provider"),
         arg<std::string>("model"));
  t.task("cloud_discover", &cloud_discover, app(), ws, secrets, host);
  t.task("cloud_mode_set", &cloud_mode_set, ws, secrets, host, arg<std::string>("mode"));
  t.task("cloud_sync", &cloud_sync, ws, secrets, host);
  t.task("cloud_share", &cloud_share, ws, secrets, host, arg<std::string>("id"), arg<bool>("shared"));
}

}  // namespace studio
