/*
 * Only binds command names to functions: the immediate run and the switch get the app, the
 * workspace, the secrets and the routing host, the switch also its new on/off value, and the view
 * gets the workspace alone.
 */
#include "commands/brand/fix_memory_sync_commands.hpp"

#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/reading.hpp"
#include "workspace/settings.hpp"

namespace studio {

void register_fix_memory_sync_commands(CommandTable& t) {
  t.task("fix_memory_sync_now", &fix_memory_sync_now, app(), state<workspace::Workspace>("workspace"),
         state<Secrets>("secrets"), state<models::RoutingHost>("routing"));
  t.task("fix_memory_sync_set", &fix_memory_sync_set, app(), state<workspace::Workspace>("workspace"),
         state<Secrets>("secrets"), state<models::RoutingHost>("routing"), arg<bool>("on"));
  t.task("fix_memory_sync_view", &fix_memory_sync_view, state<workspace::Workspace>("workspace"));
}

}  // namespace studio
