/*
 * Binds six research commands to their handlers. The four cloud handlers all go through
 * `on_research`, which opens the client, runs one request and turns a client error into a command
 * error; the two that write pass their own error table, the two that read pass the general one.
 * The two open-web handlers take the brand's scope first and then read through `WebServices`. The
 * handlers keep no state of their own: workspace, secrets and web services come from managed
 * state.
 */
#include "commands/web/research.hpp"

#include "context/common/access.hpp"
#include "context/web/web_services.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/research_calls.hpp"

namespace studio {
namespace {

using pelmora::ClientErrorKind;

// The writes' table: a refused input (kind 0) is "research.invalid", the rest as every cloud call.
CommandError research_write_error(ClientErrorKind kind) noexcept {
  // Tested before the general table, which would otherwise choose the code. Only the writes come
  // through here; a read with the same kind takes what `cloud_error_to_ipc` gives.
  if (kind == ClientErrorKind::InvalidOrigin) return ipc::IpcError::ResearchInvalid;
  return cloud_error_to_ipc(kind);
}

// Opens the selected brand's client as the assistant (its failure first), runs `call` on it and
// maps the call's failure with `to_error`.
template <class F>
auto on_research(const workspace::Workspace& ws, const Secrets& secrets, F&& call,
                 CommandError (*to_error)(ClientErrorKind) noexcept)
    -> core::Result<typename std::invoke_result_t<F&, const pelmora::CloudClient&>::value_type, CommandError> {
  auto client = cloud_call_as_assistant(ws, secrets);
  if (!client) return refusal(client.error());
  // `call` runs to its end here, while the client is alive, so the handlers' lambdas may capture
  // their own locals by reference.
  auto done = call(*client);
  if (!done) return refusal(to_error(done.error()));
  // The declared return type takes its value from the callable's `value_type`, so `call` must
  // return a result type and not a bare value.
  return std::move(*done);
}

core::Result<pelmora::ResearchOverview, CommandError> research_overview(workspace::Workspace& ws, Secrets& secrets) {
  return on_research(ws, secrets, [](const pelmora::CloudClient& c) { return pelmora::fetch_research(c); },
                     &cloud_error_to_ipc);
}

core::Result<std::vector<pelmora::AccountStatsItem>, CommandError> research_account_insights(workspace::Workspace& ws,
                                                                                           Secrets& secrets) {
  return on_research(ws, secrets, [](const pelmora::CloudClient& c) { return pelmora::fetch_account_stats(c); },
                     &cloud_error_to_ipc);
}

core::Result<pelmora::NewResearchId, CommandError> research_add_finding(workspace::Workspace& ws, Secrets& secrets,
                                                                        pelmora::FindingInput finding) {
  // Worked out before the client is opened, from the finding as it came in; the lambda below then
  // borrows both.
  const pelmora::FindingSubject subject = pelmora::finding_subject(finding);
  auto id = on_research(
      ws, secrets,
      [&](const pelmora::CloudClient& c) {
        // A new UUID is drawn on each run, so sending the same finding twice makes two requests
        // with different ids.
        return pelmora::post_research_evidence(c, core::uuid_v4(), subject, finding.summary, finding.source_url,
                                               finding.assumption);
      },
      &research_write_error);
  if (!id) return refusal(id.error());
  return pelmora::NewResearchId{std::move(*id)};
}

core::Result<pelmora::NewResearchId, CommandError> research_add_competitor(workspace::Workspace& ws, Secrets& secrets,
                                                                           pelmora::CompetitorInput competitor) {
  auto id = on_research(
      ws, secrets,
      [&](const pelmora::CloudClient& c) { return pelmora::post_research_competitor(c, core::uuid_v4(), competitor); },
      &research_write_error);
  // The write gives back a bare id; it is wrapped in `NewResearchId` only on success, while an
  // error passes on already mapped.
  if (!id) return refusal(id.error());
  return pelmora::NewResearchId{std::move(*id)};
}

core::Result<webread::PublicRead, CommandError> research_public(workspace::Workspace& ws, WebServices& web,
                                                                std::string network, std::string who) {
  // The scope comes first: without one, its error is returned and no read is started.
  auto scope = web_scope(ws);
  if (!scope) return refusal(scope.error());
  return read_public_for_brand(web, *scope, network, who);
}

core::Result<webread::PageRead, CommandError> research_read_page(workspace::Workspace& ws, WebServices& web,
                                                                 std::string url) {
  auto scope = web_scope(ws);
  if (!scope) return refusal(scope.error());
  return read_page_cached(web, *scope, url);
}

}  // namespace

void register_research_commands(CommandTable& t) {
  // The state and argument entries stand in the order of the handler's parameters, so a change to
  // one list needs the same change in the other.
  t.task("research_public", &research_public, state<workspace::Workspace>("workspace"), state<WebServices>("web"),
         arg<std::string>("network"), arg<std::string>("who"));
  t.task("research_read_page", &research_read_page, state<workspace::Workspace>("workspace"), state<WebServices>("web"),
         arg<std::string>("url"));
  // One pair of state entries serves the four cloud commands, whose handlers all begin with
  // workspace and secrets.
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("research_overview", &research_overview, ws, secrets);
  t.task("research_account_insights", &research_account_insights, ws, secrets);
  t.task("research_add_finding", &research_add_finding, ws, secrets, arg<pelmora::FindingInput>("finding"));
  t.task("research_add_competitor", &research_add_competitor, ws, secrets, arg<pelmora::CompetitorInput>("competitor"));
}

}  // namespace studio
