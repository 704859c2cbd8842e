#pragma once
// The brand's shared model connections: what this computer last published per role (its links),
// the providers it wants to share, the plan of create, rotate, revoke and refresh operations that
// brings the service in line, and the per-role rows shown to the person.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "models/host.hpp"
#include "models/records.hpp"
#include "pelmora/client.hpp"
#include "pelmora/model_records.hpp"

namespace models {

using pelmora::ModelConnection;

// What this computer wants to share for a role.
struct OwnChoice {
  std::string provider;
  std::string model;
  std::string endpoint;  // the provider's normalised endpoint followed by "/v1"
  std::uint64_t key_version = 0;
  friend bool operator==(const OwnChoice&, const OwnChoice&) = default;
};
using OwnChoices = std::map<std::string, OwnChoice>;  // by role

struct CreateOp {
  std::string role, name, provider, model, endpoint;
  std::uint64_t key_version = 0;
  friend bool operator==(const CreateOp&, const CreateOp&) = default;
};
struct RotateOp {
  std::string role, connection;
  OwnChoice choice;
  std::uint64_t revision = 0;
  friend bool operator==(const RotateOp&, const RotateOp&) = default;
};
struct RevokeOp {
  std::string role, connection;
  std::uint64_t revision = 0;
  friend bool operator==(const RevokeOp&, const RevokeOp&) = default;
};
struct RefreshOp {
  std::string role;
  std::uint64_t revision = 0;
  friend bool operator==(const RefreshOp&, const RefreshOp&) = default;
};
using ConnectionOp = std::variant<CreateOp, RotateOp, RevokeOp, RefreshOp>;

// "studio." + role, optionally followed by "." and one or more decimal digits.
bool is_studio_name_for(std::string_view name, std::string_view role);
// "studio." + role, or with ".n" for the smallest n from 2 that no connection has.
std::string unique_studio_name(std::string_view role, const std::vector<ModelConnection>& connections);

// The links of the brand; empty when absent or unreadable.
Links read_model_links(const Workspace& ws, const CloudContext& context);
// The link of the first role of the class (0 writing, 1 planning, 2 vision), in the order of the
// role table, that has one; none when no role of the class has a link.
std::optional<Link> model_link_for_role_class(int role_class, const Links& links);
// (role, provider) of every link whose connection is not an active one, in role byte order.
std::vector<std::pair<std::string, std::string>> links_without_active_connection(
    const Links& links, const std::vector<ModelConnection>& connections);
// Sets `shared` false on a shared provider and returns its name; none otherwise or when the save fails.
std::optional<std::string> unshare_provider(const Workspace& ws, std::string_view provider_id);
// Web connections that carry the person's own key become local providers (their names go to
// `added`); the map of web choices by task.
TaskPins adopt_web_connections(const Workspace& ws, RoutingHost& host, const std::vector<ModelConnection>& connections,
                               std::vector<std::string>& added);

// The key of a provider (by id, its endpoint normalised), or none on any failure.
std::optional<std::string> shared_provider_key(const Workspace& ws, const Secrets& secrets, std::string_view provider_id);
// The first candidate of the task that this computer may share.
std::optional<OwnChoice> first_shareable_candidate(const std::vector<ModelRef>& candidates,
                                                   const std::vector<Provider>& providers, const Secrets& secrets,
                                                   const KeyVersions& versions, RoutingHost& host);
OwnChoices own_role_choices(const Workspace& ws, const Secrets& secrets, RoutingHost& host);
// The links adopted from studio connections another owner computer made.
std::vector<std::pair<std::string, Link>> adopt_studio_connections(const OwnChoices& own, const Links& links,
                                                                   const std::vector<ModelConnection>& connections);
std::vector<ConnectionOp> plan_connection_ops(const OwnChoices& own, const Links& links,
                                              const std::vector<ModelConnection>& connections);
std::vector<std::string> op_roles(const std::vector<ConnectionOp>& ops);
void push_rotate_op(std::vector<ConnectionOp>& ops, std::string role, std::string connection, OwnChoice choice,
                    std::uint64_t revision);
// Runs the operations in order against the service, updating `links`; the first failure stops.
core::Result<void, pelmora::ClientErrorKind> run_connection_ops(const pelmora::CloudClient& client, const Workspace& ws,
                                                                const Secrets& secrets,
                                                                const std::vector<ConnectionOp>& ops, Links& links);
std::vector<RoleRow> role_rows(const Links& links, const std::vector<ModelConnection>& connections);

// Adds one to the provider's key counter; failures are ignored.
void bump_key_version(const Workspace& ws, std::string_view provider_id);

}  // namespace models
