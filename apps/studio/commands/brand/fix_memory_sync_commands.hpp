#pragma once
// The fix memory sync's commands: a run now, the switch and the view.

#include "context/brand/fix_memory_sync.hpp"

namespace studio {

class CommandTable;

void register_fix_memory_sync_commands(CommandTable& t);

}  // namespace studio
