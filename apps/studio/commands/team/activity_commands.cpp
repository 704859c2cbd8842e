/*
 * Reads the activity log and asks for its verification over the cloud service. Both commands take
 * the same path: cloud_call yields the call context or an error that is handed on unchanged, then
 * one client call is made, and its failure is translated by cloud_error_to_ipc.
 */
#include "commands/team/activity_commands.hpp"

#include "context/common/access.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"

namespace studio {

core::Result<pelmora::AuditPageView, CommandError> activity_list(workspace::Workspace& ws, Secrets& secrets,
                                                                 AuditQuery query) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // The query is handed on as it came; no filter is checked here.
  auto page = pelmora::fetch_audit_page(*c, query);
  if (!page) return refusal(cloud_error_to_ipc(page.error()));
  return std::move(*page);
}

core::Result<pelmora::AuditVerifyView, CommandError> activity_verify(workspace::Workspace& ws, Secrets& secrets) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  auto verdict = pelmora::verify_audit(*c);
  // This tells only whether the call itself worked; the outcome of the check is inside the
  // verdict.
  if (!verdict) return refusal(cloud_error_to_ipc(verdict.error()));
  return std::move(*verdict);
}

void register_activity_commands(CommandTable& t) {
  t.task("activity_list", &activity_list, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"),
         arg<AuditQuery>("query"));
  t.task("activity_verify", &activity_verify, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
}

}  // namespace studio
