/*
 * Keeps a cloud workspace's model connections in step with the providers and keys set up locally.
 * own_role_choices picks a provider and model per role, plan_connection_ops compares these with
 * the saved links and the cloud's list, and run_connection_ops sends the resulting operations and
 * updates the links in memory. In the other direction, adopt_web_connections turns connections
 * made outside the studio into local providers. Links hold the connection id, revision and key
 * version that planning relies on, so a plan needs a current connection list.
 */
#include "models/connections.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/try.hpp"
#include "json/value.hpp"
#include "models/candidates.hpp"
#include "models/directory.hpp"
#include "models/endpoint.hpp"
#include "models/settings.hpp"
#include "models/state.hpp"
#include "models/sync_view.hpp"
#include "pelmora/reading.hpp"

namespace models {
namespace {

using nlohmann::json;
using Kind = pelmora::ClientErrorKind;

bool lists_role(const ModelConnection& c, std::string_view role) {
  return std::find(c.roles.begin(), c.roles.end(), role) != c.roles.end();
}

bool is_web(const ModelConnection& c) { return !std::string_view(c.name).starts_with("studio."); }

const ModelConnection* active_web_for(const std::vector<ModelConnection>& conns, std::string_view role) {
  for (const ModelConnection& c : conns)
    if (c.active && is_web(c) && lists_role(c, role)) return &c;
  return nullptr;
}

// A connection that is listed but inactive is treated like one that is gone, which lets a plan
// replace it.
const ModelConnection* active_with_id(const std::vector<ModelConnection>& conns, std::string_view id) {
  for (const ModelConnection& c : conns)
    if (c.active && c.id == id) return &c;
  return nullptr;
}

// Sends one body (members sorted by name) and reads the answer.
pelmora::ClientResult<json> post(const pelmora::CloudClient& client, const std::string& path, const json& body) {
  pelmora::HttpRequest request("POST", pelmora::marketing_api_url(client, path));
  request.header("Content-Type", "application/json");
  request.body = pjson::value_to_text(body);
  return pelmora::send_and_read_json(client, std::move(request));
}

}  // namespace

// Accepts the bare name or the name plus a numeric suffix. For role "chat", "studio.chat" and
// "studio.chat.2" match, while "studio.chat.", "studio.chat.2a" and "studio.chatter" do not.
bool is_studio_name_for(std::string_view name, std::string_view role) {
  constexpr std::string_view kPrefix = "studio.";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  if (!name.starts_with(role)) return false;
  name.remove_prefix(role.size());
  if (name.empty()) return true;
  if (name.front() != '.' || name.size() < 2) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Inactive connections count as taken too, since the whole list is searched. With "studio.chat"
// and "studio.chat.2" present the result is "studio.chat.3".
std::string unique_studio_name(std::string_view role, const std::vector<ModelConnection>& connections) {
  const auto taken = [&](const std::string& name) {
    return std::any_of(connections.begin(), connections.end(), [&](const ModelConnection& c) { return c.name == name; });
  };
  const std::string base = "studio." + std::string(role);
  if (!taken(base)) return base;
  for (int n = 2;; ++n)
    if (std::string name = base + "." + std::to_string(n); !taken(name)) return name;
}

Links read_model_links(const Workspace& ws, const CloudContext& context) {
  return setting_or_empty<Links>(ws, model_sync_key("model_links", context));
}

// Classes 0, 1 and 2 stand for write, plan and vision; other numbers give nothing. When several
// roles share the task, the first row of kRoleTable that has a link decides.
std::optional<Link> model_link_for_role_class(int role_class, const Links& links) {
  constexpr Task kClassTask[] = {Task::write, Task::plan, Task::vision};
  if (role_class < 0 || role_class > 2) return std::nullopt;
  for (const RoleTask& row : kRoleTable) {
    if (row.task != kClassTask[role_class]) continue;
    if (const auto it = links.find(std::string(row.role)); it != links.end()) return it->second;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> links_without_active_connection(
    const Links& links, const std::vector<ModelConnection>& connections) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [role, link] : links)
    if (active_with_id(connections, link.connection) == nullptr) out.emplace_back(role, link.provider);
  return out;
}

std::optional<std::string> unshare_provider(const Workspace& ws, std::string_view provider_id) {
  // The whole list is written back below, so a list that failed to load must not get that far:
  // saving it would overwrite the stored one.
  auto loaded = load_cloud_providers_checked(ws);
  if (!loaded) return std::nullopt;
  for (Provider& p : *loaded) {
    if (p.id != provider_id) continue;
    if (!p.shared) return std::nullopt;
    p.shared = false;
    std::string name = p.name;
    if (!workspace::set_setting(ws, kProvidersKey, *loaded)) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

TaskPins adopt_web_connections(const Workspace& ws, RoutingHost& host, const std::vector<ModelConnection>& connections,
                               std::vector<std::string>& added) {
  auto loaded = load_cloud_providers_checked(ws);
  // After a failed checked load the lenient list still serves for matching endpoints, but nothing
  // is added, because saving it would replace the stored providers.
  const bool can_save = loaded.has_value();
  std::vector<Provider> providers = loaded ? std::move(*loaded) : load_cloud_providers(ws);
  TaskPins choices;
  bool grew = false;
  for (const RoleTask& rt : kRoleTable) {
    const ModelConnection* web = nullptr;
    for (const ModelConnection& c : connections)
      if (c.active && is_web(c) && c.mode == "byok" && lists_role(c, rt.role)) {
        web = &c;
        break;
      }
    if (web == nullptr) continue;
    const auto normal = normalize_model_endpoint(web->endpoint);
    if (!normal) continue;
    std::string provider_id;
    // Providers added for earlier roles are in this list too, so two roles with the same endpoint
    // create only one.
    for (const Provider& p : providers)
      if (auto n = normalize_model_endpoint(p.endpoint); n && *n == *normal) {
        provider_id = p.id;
        break;
      }
    if (provider_id.empty()) {
      if (!can_save || providers.size() >= 10) continue;
      Provider p;
      // Derived from the normalized endpoint, so the same endpoint gives the same id on each run.
      p.id = "provider-web-" + core::sha256_hex(*normal).substr(0, 12);
      p.name = provider_name_for_endpoint(ws, host, *normal);
      p.endpoint = *normal + "/v1";
      p.origin = "pelmora";
      added.push_back(p.name);
      provider_id = p.id;
      providers.push_back(std::move(p));
      grew = true;
    }
    if (!choices.contains(rt.task)) choices[rt.task] = ModelRef{provider_id, web->model_id};
  }
  if (grew)
    if (auto w = workspace::set_setting(ws, kProvidersKey, providers); !w) (void)workspace_error(w.error());
  return choices;
}

// An unknown provider, an unusable endpoint, a key store failure and an absent key all come back
// as nullopt. The caller owns the plain key and has to wipe it.
std::optional<std::string> shared_provider_key(const Workspace& ws, const Secrets& secrets, std::string_view provider_id) {
  const auto providers = load_cloud_providers(ws);
  const Provider* p = find_provider(providers, provider_id);
  if (p == nullptr) return std::nullopt;
  const auto normal = normalize_model_endpoint(p->endpoint);
  if (!normal) return std::nullopt;
  auto key = read_model_key(secrets, *normal);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<OwnChoice> first_shareable_candidate(const std::vector<ModelRef>& candidates,
                                                   const std::vector<Provider>& providers, const Secrets& secrets,
                                                   const KeyVersions& versions, RoutingHost& host) {
  for (const ModelRef& c : candidates) {
    const Provider* p = find_provider(providers, c.provider);
    if (p == nullptr || !p->enabled || !p->shared) continue;
    const auto normal = normalize_model_endpoint(p->endpoint);
    if (!normal || is_local_http_url(*normal) || is_anthropic_api(p->api, *normal, host.anthropic_host())) continue;
    if (!pelmora::is_connection_name(c.model)) continue;
    // Read only to learn that a key exists, then wiped; run_connection_ops reads it again when it
    // has to send it. A store failure skips the candidate just like an absent key.
    auto key = read_model_key(secrets, *normal);
    if (!key || !*key) continue;
    secret_store::wipe_secret(**key);
    const auto v = versions.find(p->id);
    return OwnChoice{p->id, c.model, *normal + "/v1", v == versions.end() ? 0 : v->second};
  }
  return std::nullopt;
}

OwnChoices own_role_choices(const Workspace& ws, const Secrets& secrets, RoutingHost& host) {
  const auto providers = load_cloud_providers(ws);
  const auto versions = setting_or_empty<KeyVersions>(ws, kKeyVersionsKey);
  // Caches the result per task, even an empty one, so roles sharing a task neither repeat the key
  // reads nor end up with different choices.
  std::map<Task, std::optional<OwnChoice>> by_task;
  OwnChoices out;
  for (const RoleTask& rt : kRoleTable) {
    auto it = by_task.find(rt.task);
    if (it == by_task.end())
      it = by_task.emplace(rt.task, first_shareable_candidate(cloud_candidates_for_task(ws, rt.task), providers, secrets,
                                                              versions, host))
               .first;
    if (it->second) out[std::string(rt.role)] = *it->second;
  }
  return out;
}

// Covers roles that have a local choice but neither an active web connection nor a link to an
// active one, for example when the saved links are empty. The pairs are returned for the caller to
// merge; links itself is not changed.
std::vector<std::pair<std::string, Link>> adopt_studio_connections(const OwnChoices& own, const Links& links,
                                                                   const std::vector<ModelConnection>& connections) {
  std::vector<std::pair<std::string, Link>> out;
  for (const RoleTask& rt : kRoleTable) {
    const std::string role(rt.role);
    const auto choice = own.find(role);
    if (choice == own.end() || active_web_for(connections, role) != nullptr) continue;
    if (const auto link = links.find(role); link != links.end() && active_with_id(connections, link->second.connection))
      continue;
    const ModelConnection* best = nullptr;
    // The highest revision wins; between equal revisions the later one in the list does, because
    // of >=.
    for (const ModelConnection& c : connections)
      if (c.active && is_studio_name_for(c.name, role) && lists_role(c, role) &&
          (best == nullptr || c.revision >= best->revision))
        best = &c;
    if (best == nullptr) continue;
    // Which key the adopted connection holds is unknown, so the link gets the largest key version.
    // If model and endpoint match the choice, plan_connection_ops then sees 18446744073709551615
    // against, say, 3 and plans a rotation, which writes 3 into the link.
    out.emplace_back(role, Link{best->id, best->revision, choice->second.provider, best->model_id, best->endpoint,
                                std::numeric_limits<std::uint64_t>::max()});
  }
  return out;
}

// Only plans. A role whose link agrees with its choice, revision and key version yields no
// operation, and a dead link without a choice is left alone.
std::vector<ConnectionOp> plan_connection_ops(const OwnChoices& own, const Links& links,
                                              const std::vector<ModelConnection>& connections) {
  std::vector<ConnectionOp> ops;
  for (const RoleTask& rt : kRoleTable) {
    const std::string role(rt.role);
    const auto found = own.find(role);
    // An active web connection cancels the local choice, so a linked studio connection for that
    // role is revoked below.
    const OwnChoice* choice = found == own.end() || active_web_for(connections, role) != nullptr ? nullptr : &found->second;
    // Needs a non-null choice. The name is checked against the list as given, where a connection
    // about to be revoked still counts: replacing "studio.chat" yields "studio.chat.2" if that is
    // free.
    const auto create = [&] {
      ops.push_back(CreateOp{role, unique_studio_name(role, connections), choice->provider, choice->model,
                             choice->endpoint, choice->key_version});
    };
    const auto link = links.find(role);
    const ModelConnection* conn = link == links.end() ? nullptr : active_with_id(connections, link->second.connection);
    if (conn != nullptr) {
      const Link& l = link->second;
      if (choice == nullptr || choice->provider != l.provider || choice->model != l.model ||
          choice->endpoint != l.endpoint) {
        // The revoke must come before the create: running it erases the role's link, and in the
        // reverse order that would be the link just made.
        ops.push_back(RevokeOp{role, l.connection, conn->revision});
        if (choice != nullptr) create();
      } else if (conn->revision != l.revision) {
        // A refresh excludes a rotation in the same plan. With link revision 4, listed revision 5
        // and a newer key, this plan only records 5; the next one finds the revisions equal and
        // rotates.
        ops.push_back(RefreshOp{role, conn->revision});
      } else if (l.key_version != choice->key_version) {
        push_rotate_op(ops, role, l.connection, *choice, conn->revision);
      }
    } else if (choice != nullptr) {
      create();
    }
  }
  return ops;
}

std::vector<std::string> op_roles(const std::vector<ConnectionOp>& ops) {
  std::vector<std::string> out;
  for (const ConnectionOp& op : ops) std::visit([&](const auto& o) { out.push_back(o.role); }, op);
  return out;
}

void push_rotate_op(std::vector<ConnectionOp>& ops, std::string role, std::string connection, OwnChoice choice,
                    std::uint64_t revision) {
  ops.push_back(RotateOp{std::move(role), std::move(connection), std::move(choice), revision});
}

// Runs the operations in order and stops at the first failure. Changes that earlier operations
// made to links remain, and nothing is saved here, so the caller has to store links after an error
// as well to keep them.
core::Result<void, pelmora::ClientErrorKind> run_connection_ops(const pelmora::CloudClient& client, const Workspace& ws,
                                                                const Secrets& secrets,
                                                                const std::vector<ConnectionOp>& ops, Links& links) {
  using R = core::Result<void, Kind>;
  for (const ConnectionOp& op : ops) {
    R done = std::visit(
        [&](const auto& o) -> R {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, CreateOp>) {
            auto key = shared_provider_key(ws, secrets, o.provider);
            if (!key) return core::unexpected(Kind::InvalidOrigin);
            pelmora::ConnectionRequest request{o.name, o.endpoint, o.model, o.role, std::move(*key)};
            const bool valid = pelmora::is_valid_connection_request(request);
            json body = pjson::to_value(request);
            secret_store::wipe_secret(request.secret);
            if (!valid) return core::unexpected(Kind::InvalidOrigin);
            auto answer = post(client, "model-connections", body);
            secret_store::wipe_secret(body["secret"].get_ref<std::string&>());
            if (!answer) return core::unexpected(answer.error());
            const auto id = answer->find("id");
            // The type check has to precede get_ref, which throws on a non-string. The id is
            // validated because later rotate and revoke calls build their path from it.
            if (id == answer->end() || !id->is_string() || !pelmora::is_valid_cloud_id(id->get_ref<const std::string&>()) ||
                !pelmora::belongs_to_current_brand(client, *answer))
              return core::unexpected(Kind::InvalidResponse);
            // A new link starts at revision 1. Should the list report another number, the next
            // plan corrects it with a refresh.
            links[o.role] = Link{id->get<std::string>(), 1, o.provider, o.model, o.endpoint, o.key_version};
            return {};
          } else if constexpr (std::is_same_v<T, RotateOp>) {
            auto key = shared_provider_key(ws, secrets, o.choice.provider);
            if (!key) return core::unexpected(Kind::InvalidOrigin);
            // Evaluated before the key is moved into body; afterwards *key would no longer hold
            // it.
            const bool valid = pelmora::is_valid_cloud_id(o.connection) && pelmora::is_valid_revision(o.revision) &&
                               pelmora::is_clean_text_8k(*key);
            json body{{"expected_revision", o.revision}, {"secret", std::move(*key)}};
            if (!valid) {
              secret_store::wipe_secret(body["secret"].get_ref<std::string&>());
              return core::unexpected(Kind::InvalidOrigin);
            }
            auto answer = post(client, "model-connections/" + o.connection + "/rotate-key", body);
            secret_store::wipe_secret(body["secret"].get_ref<std::string&>());
            if (!answer) return core::unexpected(answer.error());
            // A failure here leaves the link unchanged, so a later plan still sees the old key
            // version and can rotate again.
            auto revision = PELMORA_TRY(pelmora::read_revision_answer(client, *answer, o.connection, o.revision));
            Link& link = links[o.role];
            link.revision = revision;
            link.key_version = o.choice.key_version;
            return {};
          } else if constexpr (std::is_same_v<T, RevokeOp>) {
            if (!pelmora::is_valid_cloud_id(o.connection) || !pelmora::is_valid_revision(o.revision))
              return core::unexpected(Kind::InvalidOrigin);
            auto answer = PELMORA_TRY(post(client, "model-connections/" + o.connection + "/revoke",
                                           json{{"confirm", "disable"}, {"expected_revision", o.revision}}));
            PELMORA_TRY(pelmora::read_revision_answer(client, answer, o.connection, o.revision));
            // Reached only after the cloud's answer was accepted, so a failed revoke keeps its
            // link and can be planned again.
            links.erase(o.role);
            return {};
          } else {
            links[o.role].revision = o.revision;
            return {};
          }
        },
        op);
    if (!done) return done;
  }
  return {};
}

// Looks for a role's connection in three steps: web, then the linked studio one, then the first
// active one with a studio name for the role. Roles without a match get no row.
std::vector<RoleRow> role_rows(const Links& links, const std::vector<ModelConnection>& connections) {
  std::vector<RoleRow> rows;
  for (const RoleTask& rt : kRoleTable) {
    const ModelConnection* conn = active_web_for(connections, rt.role);
    std::string source = "web";
    if (conn == nullptr) {
      source = "studio";
      if (const auto link = links.find(std::string(rt.role)); link != links.end())
        conn = active_with_id(connections, link->second.connection);
      if (conn == nullptr)
        for (const ModelConnection& c : connections)
          if (c.active && is_studio_name_for(c.name, rt.role)) {
            conn = &c;
            break;
          }
    }
    if (conn == nullptr) continue;
    rows.push_back(RoleRow{std::string(rt.role), rt.task, conn->model_id, conn->endpoint, source, conn->healthy});
  }
  return rows;
}

// A missing entry counts as 0 and becomes 1 here. A link stored with key version 0 then differs
// from the choice, which a plan with equal revisions turns into a RotateOp.
void bump_key_version(const Workspace& ws, std::string_view provider_id) {
  (void)update_setting_leniently<KeyVersions>(ws, kKeyVersionsKey, [&](KeyVersions& v) {
    ++v[std::string(provider_id)];
    return true;
  });
}

}  // namespace models
