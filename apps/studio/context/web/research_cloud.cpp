/*
 * Runs two reads and two writes of research data against the selected brand's cloud. Each goes
 * through on_research, which opens the client, runs the passed call and turns its failure into a
 * CommandError with the mapper the caller chose. The reads use the common cloud mapping, the
 * writes research_write_error. Nothing is kept here between calls.
 */
#include "context/web/research_cloud.hpp"

#include "context/common/access.hpp"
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
  if (kind == ClientErrorKind::InvalidOrigin) return ipc::IpcError::ResearchInvalid;
  return cloud_error_to_ipc(kind);
}

// Opens the selected brand's client as the assistant (its failure first), runs `call` on it and
// maps the call's failure with `to_error`.
template <class F>
auto on_research(const workspace::Workspace& ws, const Secrets& secrets, F&& call,
                 CommandError (*to_error)(ClientErrorKind) noexcept)
    -> core::Result<typename std::invoke_result_t<F&, const pelmora::CloudClient&>::value_type, CommandError> {
  // A client that cannot be opened ends the call here with its own error; `to_error` is given only
  // the failures of `call` itself.
  auto client = cloud_call_as_assistant(ws, secrets);
  if (!client) return refusal(client.error());
  auto done = call(*client);
  if (!done) return refusal(to_error(done.error()));
  // `done` carries the call's own error type, so its value is moved into a new Result whose error
  // is CommandError.
  return std::move(*done);
}

}  // namespace

core::Result<pelmora::ResearchOverview, CommandError> research_overview(const workspace::Workspace& ws,
                                                                       const Secrets& secrets) {
  return on_research(ws, secrets, [](const pelmora::CloudClient& c) { return pelmora::fetch_research(c); },
                     &cloud_error_to_ipc);
}

core::Result<std::vector<pelmora::AccountStatsItem>, CommandError> research_account_insights(
    const workspace::Workspace& ws, const Secrets& secrets) {
  return on_research(ws, secrets, [](const pelmora::CloudClient& c) { return pelmora::fetch_account_stats(c); },
                     &cloud_error_to_ipc);
}

core::Result<pelmora::NewResearchId, CommandError> research_add_finding(const workspace::Workspace& ws,
                                                                        const Secrets& secrets,
                                                                        pelmora::FindingInput finding) {
  const pelmora::FindingSubject subject = pelmora::finding_subject(finding);
  // The lambda may capture the locals by reference because on_research runs it before returning
  // and keeps no copy of it.
  auto id = on_research(
      ws, secrets,
      [&](const pelmora::CloudClient& c) {
        // A new uuid is drawn on every run, so adding the same finding twice sends two different
        // ids.
        return pelmora::post_research_evidence(c, core::uuid_v4(), subject, finding.summary, finding.source_url,
                                               finding.assumption);
      },
      &research_write_error);
  if (!id) return refusal(id.error());
  return pelmora::NewResearchId{std::move(*id)};
}

core::Result<pelmora::NewResearchId, CommandError> research_add_competitor(const workspace::Workspace& ws,
                                                                           const Secrets& secrets,
                                                                           pelmora::CompetitorInput competitor) {
  // As with a finding, the same competitor added again goes out with a new uuid, and an
  // InvalidOrigin failure comes back as ResearchInvalid.
  auto id = on_research(
      ws, secrets,
      [&](const pelmora::CloudClient& c) { return pelmora::post_research_competitor(c, core::uuid_v4(), competitor); },
      &research_write_error);
  if (!id) return refusal(id.error());
  return pelmora::NewResearchId{std::move(*id)};
}

}  // namespace studio
