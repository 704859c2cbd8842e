/*
 * Looks for a release through find_update and either describes it or installs it. The install runs
 * its own search rather than relying on an earlier check.
 */
#include "commands/signin/update_commands.hpp"

#include "lib/command_table.hpp"

namespace studio {

core::Result<UpdateInfo, CommandError> update_check(AppHandle& app, workspace::Workspace& ws, ReleaseUpdater& updater) {
  auto release = find_update(updater, ws);
  if (!release) return refusal(release.error());
  return update_info(app.version(), *release);
}

core::Result<void, CommandError> update_install(workspace::Workspace& ws, ReleaseUpdater& updater) {
  std::string endpoint;
  // This call also fills in the endpoint, which install needs along with the release.
  auto release = find_update(updater, ws, &endpoint);
  if (!release) return refusal(release.error());
  // A search that succeeds without finding a release is a valid answer for update_check but a
  // failure here.
  if (!*release) return refusal(CommandError::UpdateInstallFailed);
  if (!updater.install(endpoint, **release)) return refusal(CommandError::UpdateInstallFailed);
  // Reached only after a successful install.
  updater.end_after_install();
  return {};
}

void register_update_commands(CommandTable& t) {
  t.task("update_check", &update_check, app(), state<workspace::Workspace>("workspace"), state<ReleaseUpdater>("updater"));
  t.task("update_install", &update_install, state<workspace::Workspace>("workspace"), state<ReleaseUpdater>("updater"));
}

}  // namespace studio
