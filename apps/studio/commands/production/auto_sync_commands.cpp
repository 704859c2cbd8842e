/*
 * Runs one automatic sync pass on command and drops its result, so the caller learns nothing of
 * how it went.
 */
#include "commands/production/auto_sync_commands.hpp"

#include "context/production/auto_sync.hpp"
#include "lib/command_table.hpp"

namespace studio {

void auto_sync_now(AppHandle& app) { (void)auto_sync_pass(app); }

void register_auto_sync_commands(CommandTable& t) { t.task("auto_sync_now", &auto_sync_now, app()); }

}  // namespace studio
