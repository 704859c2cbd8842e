/*
 * Refreshes the person's brand access, either as a command that returns the view or as a
 * background task that reports through the log and an event.
 */
#include "commands/team/team.hpp"

#include "core/log.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

BrandAccessView access_refresh(workspace::Workspace& ws, Secrets& secrets) { return access_refresh_body(ws, secrets); }

void access_refresh_task(AppHandle& app) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  // Without a workspace or secrets there is nothing to refresh, so the task ends with no log line
  // and no event.
  if (!ws || !secrets) return;
  const BrandAccessView view = access_refresh_body(*ws, *secrets);
  if (view.error) core::log::warn("studio_lib::commands::team", "access refresh failed: {}", *view.error);
  app.emit("access", nullptr);
}

void register_team_commands(CommandTable& t) {
  t.task("access_view", &access_view, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
  t.task("access_refresh", &access_refresh, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
}

}  // namespace studio
