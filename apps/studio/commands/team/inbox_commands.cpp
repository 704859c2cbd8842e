/*
 * Links social accounts through the cloud service and reads back attempts, connections and
 * messages. A command first gets its client from cloud_call and stops with that error when there
 * is none, so argument checks run only once a client exists. Client failures become the page's
 * codes through cloud_error_to_ipc. Nothing is kept here between calls; the id connection_begin
 * returns is what connection_status takes.
 */
#include "commands/team/inbox_commands.hpp"

#include "context/common/access.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

template <class T>
core::Result<T, CommandError> mapped(pelmora::ClientResult<T> result) {
  if (!result) return refusal(cloud_error_to_ipc(result.error()));
  return std::move(*result);
}

}  // namespace

core::Result<std::string, CommandError> connection_begin(workspace::Workspace& ws, Secrets& secrets, AppHandle& app,
                                                         BeginConnection request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // The name is limited by scalar count, not bytes, and an empty one passes. An absent account_id
  // is accepted; one that is given must be valid.
  if (!pelmora::is_social_platform(request.platform) || core::scalar_count(request.expected_username) > 100 ||
      (request.account_id && !pelmora::is_valid_cloud_id(*request.account_id)))
    return refusal(Ipc::ServerInvalidOrigin);
  auto attempt = pelmora::begin_connection(*c, request);
  if (!attempt) return refusal(cloud_error_to_ipc(attempt.error()));
  auto* opener = app.state().try_get<UrlOpener>();
  // The null test comes first, so a missing opener is never dereferenced; it ends in the same code
  // as a failed open.
  if (opener == nullptr || !opener->open(attempt->url)) {
    core::log::warn("studio_lib::commands::inbox", "the launch page of a connection could not be opened");
    return refusal(Ipc::ConnectionBrowserFailed);
  }
  // The explicit move is needed because a member of a local is not moved implicitly on return.
  return std::move(attempt->attempt_id);
}

core::Result<std::string, CommandError> connection_status(workspace::Workspace& ws, Secrets& secrets,
                                                          std::string attempt_id) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  if (!pelmora::is_valid_cloud_id(attempt_id)) return refusal(Ipc::ServerInvalidOrigin);
  return mapped(pelmora::fetch_connection_status(*c, attempt_id));
}

core::Result<std::vector<pelmora::SocialConnection>, CommandError> connections_list(workspace::Workspace& ws,
                                                                                    Secrets& secrets) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_connections(*c));
}

core::Result<std::vector<pelmora::InboxMessage>, CommandError> inbox_list(workspace::Workspace& ws, Secrets& secrets) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_inbox(*c));
}

void register_inbox_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  // The bindings follow the order of the function's parameters, so a change to one must be made in
  // both.
  t.task("connection_begin", &connection_begin, ws, secrets, app(), arg<BeginConnection>("request"));
  t.task("connection_status", &connection_status, ws, secrets, arg<std::string>("attemptId"));
  t.task("connections_list", &connections_list, ws, secrets);
  t.task("inbox_list", &inbox_list, ws, secrets);
}

}  // namespace studio
