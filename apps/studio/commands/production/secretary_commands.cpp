// The secretary's commands over the person's items (keyed by the personal scope key) and its look
// at the selected brand.

#include "commands/production/secretary_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "context/production/secretary_list.hpp"
#include "context/production/secretary_run.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {
}

core::Result<std::string, ipc::IpcError> secretary_add(AppHandle& app, workspace::Workspace& ws, const NewTask& task) {
  auto scope = PELMORA_TRY(personal_scope_key(ws));
  auto id = add_secretary_task(ws, scope, task, "user");
  // The event goes out only after the add succeeded, so listeners are not told of a change that
  // did not happen. The new id, or the error, is then answered unchanged.
  if (id) emit_event(app, events::secretary_changed);
  return id;
}

// Follows the same order as secretary_add: personal scope, change, event, answer. The event says
// only that something changed; neither the item's id nor the act travels with it from here.
core::Result<void, ipc::IpcError> secretary_act(AppHandle& app, workspace::Workspace& ws, const std::string& id, Act act) {
  auto scope = PELMORA_TRY(personal_scope_key(ws));
  auto done = apply_secretary_act(ws, scope, id, act);
  if (done) emit_event(app, events::secretary_changed);
  return done;
}

// Unlike adding and acting, this sends no event of its own; a caller that needs the new state has
// to ask for the view.
core::Result<void, ipc::IpcError> secretary_briefing_seen(workspace::Workspace& ws) {
  auto scope = PELMORA_TRY(personal_scope_key(ws));
  return mark_briefing_seen(ws, scope);
}

core::Result<SecretaryView, ipc::IpcError> secretary_view(workspace::Workspace& ws) {
  auto scope = PELMORA_TRY(personal_scope_key(ws));
  return build_secretary_view(ws, scope);
}

// The outcome of the refresh is dropped and the command returns nothing, so the front end cannot
// learn from it whether the refresh worked.
void secretary_refresh(AppHandle& app, workspace::Workspace& ws, Secrets& secrets) {
  (void)refresh_secretary(app, ws, secrets);
}

core::Result<std::optional<production::NextStep>, ipc::IpcError> secretary_next(workspace::Workspace& ws, Secrets& secrets,
                                                                               const std::string& page) {
  // Facts are gathered anew for each call, at the quick depth. A failure here is answered as an
  // error, whereas an empty optional from the next line means there is no step to offer.
  auto facts = PELMORA_TRY(secretary_run(ws, secrets, LookDepth::Quick));
  return production::secretary_next_step(page, facts);
}

// Only the refresh and the next step receive the secrets. The app goes to the commands that emit
// an event or hand it on, while those that only read or mark the briefing do without it.
void register_secretary_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("secretary_add", &secretary_add, app(), ws, arg<NewTask>("task"));
  t.task("secretary_act", &secretary_act, app(), ws, arg<std::string>("id"), arg<Act>("act"));
  t.task("secretary_briefing_seen", &secretary_briefing_seen, ws);
  t.task("secretary_view", &secretary_view, ws);
  t.task("secretary_refresh", &secretary_refresh, app(), ws, secrets);
  t.task("secretary_next", &secretary_next, ws, secrets, arg<std::string>("page"));
}

}  // namespace studio
