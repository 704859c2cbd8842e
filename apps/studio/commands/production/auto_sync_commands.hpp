#pragma once
// The automatic cloud sync on demand.

#include "lib/app_handle.hpp"

namespace studio {

class CommandTable;

// One pass in the command's own task; null in every case (a pass within the guard does nothing).
void auto_sync_now(AppHandle& app);

void register_auto_sync_commands(CommandTable& t);

}  // namespace studio
