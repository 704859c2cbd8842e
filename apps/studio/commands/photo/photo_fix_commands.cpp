/*
 * Plans a photo fix and gives access to what the workspace stores about fixes: a proposal per
 * session and a list of remembered fixes. Planning is handed to plan_photo_fix with the services
 * bundled together. The other commands first resolve the current brand scope, so stored data is
 * reached under the selected brand, and a failed scope ends the command. Reading and dismissing
 * meet at one settings key built from scope and session id.
 */
#include "commands/photo/photo_fix_commands.hpp"

#include <utility>

#include "context/common/cloud_context.hpp"
#include "context/photo/photo_fix.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/fix_memory.hpp"
#include "workspace/settings.hpp"

namespace studio {

core::Result<FixPlan, CommandError> photo_fix_plan(workspace::Workspace& ws, Secrets& secrets,
                                                   models::RoutingHost& host, ImageEngines& engines,
                                                   FixRequest request) {
  // The temporary FixServices lives until the call returns, so the plan must not keep a reference
  // to it.
  return plan_photo_fix(request, FixServices{ws, secrets, host, engines});
}

core::Result<std::optional<Proposal>, CommandError> photo_fix_proposal_read(workspace::Workspace& ws,
                                                                            const std::string& session_id) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  // Missing, dismissed (null), unreadable or unread: no proposal.
  auto stored = workspace::get_setting<Proposal>(ws, fix_proposal_key(scope, session_id));
  // The two tests differ: the first catches a failed read, the second a read that gave no
  // proposal. The first must come first, as it guards the dereference.
  if (!stored || !*stored) return std::optional<Proposal>();
  return std::move(*stored);
}

// Dismissing overwrites the key with the JSON text null and does not delete it.
// photo_fix_proposal_read takes that as no proposal, and a second dismissal just writes the same
// text again.
core::Result<void, CommandError> photo_fix_proposal_dismiss(workspace::Workspace& ws, const std::string& session_id) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  if (auto written = workspace::set_setting_text(ws, fix_proposal_key(scope, session_id), "null"); !written)
    return core::unexpected(workspace_error_to_ipc(std::move(written).error()));
  return {};
}

core::Result<std::vector<FixMemoryEntry>, CommandError> photo_fix_memory(workspace::Workspace& ws) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  auto listed = workspace::list_fix_memory(ws, scope, kListedFixMemory);
  // Unlike the proposal read, a failed listing is reported, so an empty list means nothing was
  // listed.
  if (!listed) return core::unexpected(workspace_error_to_ipc(std::move(listed).error()));
  return std::move(*listed);
}

void register_photo_fix_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("photo_fix_plan", &photo_fix_plan, ws, state<Secrets>("secrets"), state<models::RoutingHost>("routing"),
         state<ImageEngines>("engines"), arg<FixRequest>("request"));
  // Read and dismiss must be given the same sessionId to reach the same proposal.
  t.task("photo_fix_proposal_read", &photo_fix_proposal_read, ws, arg<std::string>("sessionId"));
  t.task("photo_fix_proposal_dismiss", &photo_fix_proposal_dismiss, ws, arg<std::string>("sessionId"));
  t.task("photo_fix_memory", &photo_fix_memory, ws);
}

}  // namespace studio
